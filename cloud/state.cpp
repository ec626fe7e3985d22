#include "cloud/state.h"

namespace cloud {

bool SameContent(const State& a, const State& b) {
    return a.offline == b.offline && a.homeBackground == b.homeBackground && a.ads == b.ads &&
           a.robotMessages == b.robotMessages && a.strip == b.strip && a.update == b.update;
}

}  // namespace cloud

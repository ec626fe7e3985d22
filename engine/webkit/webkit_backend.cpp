#include "engine/webkit/webkit_backend.h"

#include <gtk/gtk.h>

#include "engine/webkit/webkit_environment.h"

namespace engine::webkit {
namespace {

class WebkitBackend : public Backend {
public:
    Result CreateEnvironment(const EnvironmentOptions& options,
                             std::function<void(Result, std::unique_ptr<Environment>)> done) override {
        if (!gdk_display_get_default()) return kFail;
        struct Pending {
            std::function<void(Result, std::unique_ptr<Environment>)> done;
            EnvironmentOptions options;
        };
        auto* pending = new Pending{std::move(done), options};
        g_idle_add_once(
            [](gpointer p) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                pending->done(kOk, std::make_unique<WebkitEnvironment>(pending->options));
            },
            pending);
        return kOk;
    }
};

}  // namespace

std::unique_ptr<Backend> CreateBackend() { return std::make_unique<WebkitBackend>(); }

}  // namespace engine::webkit

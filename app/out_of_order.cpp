#include "app/out_of_order.h"

#include <nlohmann/json.hpp>

#include "app/entry_point.h"
#include "app/files.h"
#include "app/folders.h"
#include "pages/language.h"
#include "settings/settings_file.h"

namespace app {
namespace {

constexpr pages::LocalizedRow kOutOfOrderTexts = {
    "خارج الخدمة مؤقتًا\nيُرجى طلب المساعدة من الموظفين.",
    "Temporarily out of order\nPlease ask the staff for help.",
    "Временно не работает\nПожалуйста, обратитесь к персоналу.",
    "Temporalmente fuera de servicio\nPor favor, pida ayuda al personal.",
    "Momentanément hors service\nVeuillez demander de l'aide au personnel.",
    "Уақытша жұмыс істемейді\nКөмек алу үшін қызметкерлерге жүгініңіз.",
    "Vaqtincha ishlamaydi\nIltimos, xodimlardan yordam so‘rang.",
    "Geçici olarak hizmet dışı\nLütfen görevliden yardım isteyin.",
};
constexpr std::size_t kEnglish = 1;

}  // namespace

OutOfOrderNotice OutOfOrderNoticeFor(const std::string& settingsPath) {
    const std::optional<std::string> text = ReadWholeFile(settingsPath);
    const std::optional<nlohmann::json> settings = text ? settings::ParseDocument(*text) : std::nullopt;
    if (!settings) return {std::string(kOutOfOrderTexts[kEnglish]), false};
    return {pages::LocalizedText(*settings, kOutOfOrderTexts), pages::UiLanguage(*settings) == "ar"};
}

int RunOutOfOrderScreen(const Platform& platform) {
    if (!platform.showNotice) return 1;
    const OutOfOrderNotice notice = OutOfOrderNoticeFor(SettingsPath());
    return platform.showNotice(notice.text, notice.rightToLeft);
}

}  // namespace app

#include "browser/engine_failure.h"

#include <cctype>
#include <filesystem>

#include "app/folders.h"
#include "pages/language.h"

namespace browser {
namespace {

constexpr pages::LocalizedRow kEngineMissing = {
    "محرك WebKitGTK غير مثبت على هذا الجهاز.\nهل تريد فتح صفحة التحميل الرسمية؟",
    "WebKitGTK is not installed.\nOpen the official download page?",
    "Среда WebKitGTK не установлена.\nОткрыть официальную страницу загрузки?",
    "WebKitGTK no está instalado.\n¿Abrir la página oficial de descarga?",
    "WebKitGTK n'est pas installé.\nOuvrir la page officielle de téléchargement ?",
    "WebKitGTK орнатылмаған.\nРесми жүктеу бетін ашу керек пе?",
    "WebKitGTK o'rnatilmagan.\nRasmiy yuklab olish sahifasi ochilsinmi?",
    "WebKitGTK yüklü değil.\nResmî indirme sayfası açılsın mı?",
};

constexpr pages::LocalizedRow kEngineFailed = {
    "تعذّر تشغيل محرك المتصفح (WebKitGTK).",
    "The browser engine (WebKitGTK) could not start.",
    "Не удалось запустить движок браузера (WebKitGTK).",
    "No se pudo iniciar el motor del navegador (WebKitGTK).",
    "Le moteur du navigateur (WebKitGTK) n'a pas pu démarrer.",
    "Браузер қозғалтқышы (WebKitGTK) іске қосылмады.",
    "Brauzer mexanizmi (WebKitGTK) ishga tushmadi.",
    "Tarayıcı motoru (WebKitGTK) başlatılamadı.",
};

// Where the README says how to install the engine.
constexpr const char* kInstallSection = "#install";
constexpr int kReadmeSearchDepth = 3;

}  // namespace

std::string EngineMissingText(const nlohmann::json& settings) { return pages::LocalizedText(settings, kEngineMissing); }

std::string EngineFailedText(const nlohmann::json& settings) { return pages::LocalizedText(settings, kEngineFailed); }

std::string FileUri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

std::string InstallInstructionsUri() {
    std::filesystem::path folder = app::ExeDir();
    for (int depth = 0; depth <= kReadmeSearchDepth && !folder.empty(); ++depth) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / "README.md", error))
            return FileUri((folder / "README.md").string()) + kInstallSection;
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return FileUri("/usr/share/doc/vandrel-browser/README.md") + kInstallSection;
}

}  // namespace browser

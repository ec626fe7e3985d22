// The shared look and texts of the browser's own pages (start page, block page, tab strip,
// admin panel). Load it in <head> right after the boot script and before any page script:
//
//   <script>/*__BOOT__*/</script>
//   <script src="common.js"></script>
//
// On load it reads window.__BOOT__ (a missing or malformed object is tolerated), sets the
// document's lang and dir (Arabic mirrors right to left), applies the theme as CSS custom
// properties and installs the shared style sheet, so the first paint is already themed.
// Everything lives in window.Vandrel (also reachable as window.V):
//
// Boot, language, theme
//   V.boot                   the boot object as received (an object, never null)
//   V.lang, V.dir            "ar" | "en" | "ru" | "es" | "fr" | "kk" | "uz" | "tr"; "rtl" | "ltr"
//   V.LANGUAGES              the eight codes in table order
//   V.locale()               the locale tag for Intl formatting ("ar-EG", "en-US", ...)
//   V.applyLanguage(lang)    switch <html lang dir> (unknown codes become "ar")
//   V.applyTheme(theme)      set the colours; each of the twelve keys (id, bg, surface, card,
//                            accent, accent2, text, border, tab_bg, titlebar_bg, toolbar_bg,
//                            tab_active_bg) falls back to the preset of the theme's id
//                            ("tessel_red" dark, "tessel_light" light) when missing or not
//                            "#RRGGBB". CSS properties: --bg --surface --card --accent --accent2
//                            --text --border --tab-bg --titlebar-bg --toolbar-bg --tab-active-bg,
//                            derived --muted --faint --on-accent --accent-soft --shadow, and
//                            <html data-theme="dark|light">.
//   Spacing --s1..--s7 (4..48 px), type --fs-s --fs --fs-m --fs-l --fs-xl --fs-xxl,
//   radii --r-s --r --r-l, font --font.
//
// Texts
//   V.t(key, vars)           the text in the page language; "{name}" is replaced by vars.name.
//                            Falls back to English, then to the key itself. Always plain
//                            text: put it in textContent (V.el does), never in innerHTML.
//   V.addTexts(table)        a page adds its own keys: { key: { ar: "…", en: "…", … all eight } }
//   V.missingTexts()         ["key:lang", …] for every key lacking one of the eight languages
//   V.texts                  the whole table
//
// Reading untrusted boot data (every value from the host may be absent or of any type)
//   V.str(v, max)            v when it is a string (cut to max, default 2000), else ""
//   V.bool(v, fallback)      v when boolean, else fallback
//   V.num(v, fallback)       v when a finite number, else fallback
//   V.obj(v), V.arr(v)       v when a plain object / an array, else {} / []
//   V.safeUrl(v)             an absolute http(s) URL as text, else "" (javascript:, data: … refused)
//   V.safeImage(v)           an http(s) URL or a data:image/(png|jpeg|gif|webp|avif) URL, else ""
//
// Building the page (strings always become text nodes; no markup is ever parsed)
//   V.addStyle(id, css)      add a style sheet once (a second call with the id does nothing)
//   V.el(tag, props, ...children)   props: class, text, title, id, attrs {name: value}
//                            (event-handler attributes and unsafe href/src are refused),
//                            dataset, style {prop: value}, on {event: fn}; children are
//                            nodes or strings; arrays are flattened, null skipped
//   V.icon(name)             an inline SVG icon: search back forward home shield download
//                            video speed offline close clock globe info warn check chat block
//   V.button(label, opts)    opts: kind "primary" | "ghost" | "danger", icon, onClick, title
//   V.input(opts)            opts: type, value, placeholder, label (aria-label), onInput, onEnter
//   V.toggle(opts)           a switch: opts: label, checked, onChange(checked); .checked works
//   V.badge(text, opts)      a status pill: opts: kind "ok" | "warn" | "off" | "info", icon
//   V.banner(text, opts)     a message band: opts: kind "info" | "warn" | "error" | "ok",
//                            actions [{label, onClick}], closable; returns the element
//   V.toast(text, opts)      a short message at the bottom; opts: kind, ms (default 3500)
//
// Errors
//   V.errors                 every uncaught error and unhandled rejection of the page, as text
//   V.onError(fn)            be told of each one as it happens
//
// Address-bar rule (the same decision the host makes for typed text)
//   V.addressBarUrl(text, {safeSearch, hl, gl})   the URL to open, "" for empty text
//   V.searchUrl(text, {safeSearch, hl, gl})       the Google search URL
(function () {
  'use strict';

  var V = window.Vandrel = window.V = window.Vandrel || {};

  V.errors = [];
  var errorListeners = [];
  function recordError(text) {
    V.errors.push(String(text));
    errorListeners.forEach(function (fn) { try { fn(String(text)); } catch (ignored) { /* a listener's own fault */ } });
  }
  window.addEventListener('error', function (e) {
    recordError((e && e.message ? e.message : 'error') + (e && e.filename ? ' @' + e.filename + ':' + e.lineno : ''));
  });
  window.addEventListener('unhandledrejection', function (e) {
    recordError('unhandled rejection: ' + (e && e.reason && e.reason.message ? e.reason.message : String(e && e.reason)));
  });
  V.onError = function (fn) { if (typeof fn === 'function') errorListeners.push(fn); };

  // ---- untrusted values -------------------------------------------------------------

  V.str = function (v, max) {
    if (typeof v !== 'string') return '';
    var limit = typeof max === 'number' ? max : 2000;
    return v.length > limit ? v.slice(0, limit) : v;
  };
  V.bool = function (v, fallback) { return typeof v === 'boolean' ? v : !!fallback; };
  V.num = function (v, fallback) { return typeof v === 'number' && isFinite(v) ? v : fallback; };
  V.obj = function (v) { return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {}; };
  V.arr = function (v) { return Array.isArray(v) ? v : []; };

  V.safeUrl = function (v) {
    var text = V.str(v, 8192).trim();
    if (!/^https?:\/\//i.test(text)) return '';
    try {
      var url = new URL(text);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : '';
    } catch (e) {
      return '';
    }
  };
  var dataImage = /^data:image\/(png|jpeg|jpg|gif|webp|avif);base64,[A-Za-z0-9+\/=\s]*$/;
  V.safeImage = function (v) {
    if (typeof v !== 'string' || v === '') return '';
    if (v.slice(0, 5) === 'data:') return v.length < 64 * 1024 * 1024 && dataImage.test(v) ? v : '';
    return V.safeUrl(v);
  };

  // ---- language -----------------------------------------------------------------------

  V.LANGUAGES = ['ar', 'en', 'ru', 'es', 'fr', 'kk', 'uz', 'tr'];
  var localeTags = { ar: 'ar-EG', en: 'en-US', ru: 'ru-RU', es: 'es-ES', fr: 'fr-FR', kk: 'kk-KZ', uz: 'uz-UZ', tr: 'tr-TR' };
  V.locale = function () { return localeTags[V.lang] || 'ar-EG'; };

  V.applyLanguage = function (lang) {
    V.lang = V.LANGUAGES.indexOf(lang) >= 0 ? lang : 'ar';
    V.dir = V.lang === 'ar' ? 'rtl' : 'ltr';
    var root = document.documentElement;
    root.lang = V.lang;
    root.dir = V.dir;
  };

  V.texts = {};
  V.addTexts = function (table) {
    var source = V.obj(table);
    Object.keys(source).forEach(function (key) {
      var row = V.obj(source[key]);
      var entry = V.texts[key] || (V.texts[key] = {});
      V.LANGUAGES.forEach(function (code) { if (typeof row[code] === 'string') entry[code] = row[code]; });
    });
  };
  V.missingTexts = function () {
    var missing = [];
    Object.keys(V.texts).forEach(function (key) {
      V.LANGUAGES.forEach(function (code) {
        var text = V.texts[key][code];
        if (typeof text !== 'string' || text.trim() === '') missing.push(key + ':' + code);
      });
    });
    return missing;
  };
  V.t = function (key, vars) {
    var row = V.texts[key];
    var text = row ? (row[V.lang] || row.en || key) : key;
    if (vars) {
      text = text.replace(/\{(\w+)\}/g, function (whole, name) {
        return Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole;
      });
    }
    return text;
  };

  // Texts shared by every page, and those of the start page and the block page.
  V.addTexts({
    ok: { ar: 'حسنًا', en: 'OK', ru: 'ОК', es: 'Aceptar', fr: 'OK', kk: 'Жарайды', uz: 'Mayli', tr: 'Tamam' },
    cancel: { ar: 'إلغاء', en: 'Cancel', ru: 'Отмена', es: 'Cancelar', fr: 'Annuler', kk: 'Бас тарту', uz: 'Bekor qilish', tr: 'İptal' },
    close: { ar: 'إغلاق', en: 'Close', ru: 'Закрыть', es: 'Cerrar', fr: 'Fermer', kk: 'Жабу', uz: 'Yopish', tr: 'Kapat' },
    save: { ar: 'حفظ', en: 'Save', ru: 'Сохранить', es: 'Guardar', fr: 'Enregistrer', kk: 'Сақтау', uz: 'Saqlash', tr: 'Kaydet' },
    yes: { ar: 'نعم', en: 'Yes', ru: 'Да', es: 'Sí', fr: 'Oui', kk: 'Иә', uz: 'Ha', tr: 'Evet' },
    no: { ar: 'لا', en: 'No', ru: 'Нет', es: 'No', fr: 'Non', kk: 'Жоқ', uz: "Yo'q", tr: 'Hayır' },
    on: { ar: 'مفعّل', en: 'On', ru: 'Вкл.', es: 'Activado', fr: 'Activé', kk: 'Қосулы', uz: 'Yoqilgan', tr: 'Açık' },
    off: { ar: 'معطّل', en: 'Off', ru: 'Выкл.', es: 'Desactivado', fr: 'Désactivé', kk: 'Өшірулі', uz: "O'chirilgan", tr: 'Kapalı' },
    loading: { ar: 'جارٍ التحميل…', en: 'Loading…', ru: 'Загрузка…', es: 'Cargando…', fr: 'Chargement…', kk: 'Жүктелуде…', uz: 'Yuklanmoqda…', tr: 'Yükleniyor…' },
    retry: { ar: 'إعادة المحاولة', en: 'Try again', ru: 'Повторить', es: 'Reintentar', fr: 'Réessayer', kk: 'Қайталау', uz: 'Qayta urinish', tr: 'Tekrar dene' },
    error_generic: { ar: 'حدث خطأ ما. حاول مرة أخرى.', en: 'Something went wrong. Please try again.', ru: 'Что-то пошло не так. Попробуйте ещё раз.', es: 'Algo salió mal. Inténtalo de nuevo.', fr: 'Un problème est survenu. Veuillez réessayer.', kk: 'Бірдеңе дұрыс болмады. Қайталап көріңіз.', uz: "Nimadir xato ketdi. Qaytadan urinib ko'ring.", tr: 'Bir şeyler ters gitti. Lütfen tekrar deneyin.' },
    back: { ar: 'رجوع', en: 'Back', ru: 'Назад', es: 'Atrás', fr: 'Retour', kk: 'Артқа', uz: 'Orqaga', tr: 'Geri' },
    forward: { ar: 'تقدّم', en: 'Forward', ru: 'Вперёд', es: 'Adelante', fr: 'Suivant', kk: 'Алға', uz: 'Oldinga', tr: 'İleri' },
    reload: { ar: 'إعادة تحميل', en: 'Reload', ru: 'Обновить', es: 'Volver a cargar', fr: 'Actualiser', kk: 'Жаңарту', uz: 'Yangilash', tr: 'Yeniden yükle' },
    home: { ar: 'الصفحة الرئيسية', en: 'Start page', ru: 'Стартовая страница', es: 'Página de inicio', fr: "Page d'accueil", kk: 'Бастапқы бет', uz: 'Bosh sahifa', tr: 'Başlangıç sayfası' },
    product: { ar: 'متصفح فاندريل', en: 'Vandrel Browser', ru: 'Браузер Vandrel', es: 'Navegador Vandrel', fr: 'Navigateur Vandrel', kk: 'Vandrel браузері', uz: 'Vandrel brauzeri', tr: 'Vandrel Tarayıcı' },
    version: { ar: 'الإصدار {v}', en: 'Version {v}', ru: 'Версия {v}', es: 'Versión {v}', fr: 'Version {v}', kk: 'Нұсқа {v}', uz: 'Versiya {v}', tr: 'Sürüm {v}' },

    // Start page
    search_placeholder: { ar: 'ابحث في الويب أو اكتب عنوانًا', en: 'Search the web or type an address', ru: 'Поиск в интернете или адрес сайта', es: 'Busca en la web o escribe una dirección', fr: 'Rechercher sur le Web ou saisir une adresse', kk: 'Интернеттен іздеу немесе мекенжай енгізу', uz: 'Internetdan qidiring yoki manzil kiriting', tr: 'Web’de arayın veya bir adres yazın' },
    search_button: { ar: 'بحث', en: 'Search', ru: 'Найти', es: 'Buscar', fr: 'Rechercher', kk: 'Іздеу', uz: 'Qidirish', tr: 'Ara' },
    quick_sites: { ar: 'مواقع سريعة', en: 'Quick sites', ru: 'Быстрый доступ', es: 'Accesos rápidos', fr: 'Sites favoris', kk: 'Жылдам сайттар', uz: 'Tezkor saytlar', tr: 'Hızlı erişim' },
    greeting_morning: { ar: 'صباح الخير', en: 'Good morning', ru: 'Доброе утро', es: 'Buenos días', fr: 'Bonjour', kk: 'Қайырлы таң', uz: 'Xayrli tong', tr: 'Günaydın' },
    greeting_day: { ar: 'مساء الخير', en: 'Good afternoon', ru: 'Добрый день', es: 'Buenas tardes', fr: 'Bon après-midi', kk: 'Қайырлы күн', uz: 'Xayrli kun', tr: 'İyi günler' },
    greeting_evening: { ar: 'مساء الخير', en: 'Good evening', ru: 'Добрый вечер', es: 'Buenas noches', fr: 'Bonsoir', kk: 'Қайырлы кеш', uz: 'Xayrli kech', tr: 'İyi akşamlar' },
    greeting_welcome: { ar: 'أهلاً بك', en: 'Welcome', ru: 'Добро пожаловать', es: 'Te damos la bienvenida', fr: 'Bienvenue', kk: 'Қош келдіңіз', uz: 'Xush kelibsiz', tr: 'Hoş geldiniz' },
    greeting_sub: { ar: 'إلى أين نذهب اليوم؟', en: 'Where would you like to go today?', ru: 'Куда отправимся сегодня?', es: '¿Adónde vamos hoy?', fr: 'Où allons-nous aujourd’hui ?', kk: 'Бүгін қайда барамыз?', uz: 'Bugun qayerga boramiz?', tr: 'Bugün nereye gidelim?' },
    support_title: { ar: 'الدعم', en: 'Support', ru: 'Поддержка', es: 'Soporte', fr: 'Assistance', kk: 'Қолдау', uz: 'Yordam', tr: 'Destek' },
    support_discord: { ar: 'ديسكورد', en: 'Discord', ru: 'Discord', es: 'Discord', fr: 'Discord', kk: 'Discord', uz: 'Discord', tr: 'Discord' },
    support_facebook: { ar: 'فيسبوك', en: 'Facebook', ru: 'Facebook', es: 'Facebook', fr: 'Facebook', kk: 'Facebook', uz: 'Facebook', tr: 'Facebook' },
    support_whatsapp: { ar: 'واتساب', en: 'WhatsApp', ru: 'WhatsApp', es: 'WhatsApp', fr: 'WhatsApp', kk: 'WhatsApp', uz: 'WhatsApp', tr: 'WhatsApp' },
    support_other: { ar: 'تواصل معنا', en: 'Contact us', ru: 'Связаться с нами', es: 'Contáctanos', fr: 'Nous contacter', kk: 'Бізбен байланыс', uz: "Biz bilan bog'lanish", tr: 'Bize ulaşın' },
    ad_label: { ar: 'إعلان', en: 'Sponsored', ru: 'Реклама', es: 'Patrocinado', fr: 'Sponsorisé', kk: 'Жарнама', uz: 'Reklama', tr: 'Sponsorlu' },
    badge_safe_on: { ar: 'البحث الآمن مفعّل', en: 'Safe search on', ru: 'Безопасный поиск включён', es: 'Búsqueda segura activada', fr: 'Recherche sécurisée activée', kk: 'Қауіпсіз іздеу қосулы', uz: 'Xavfsiz qidiruv yoqilgan', tr: 'Güvenli arama açık' },
    badge_safe_off: { ar: 'البحث الآمن معطّل', en: 'Safe search off', ru: 'Безопасный поиск выключен', es: 'Búsqueda segura desactivada', fr: 'Recherche sécurisée désactivée', kk: 'Қауіпсіз іздеу өшірулі', uz: "Xavfsiz qidiruv o'chirilgan", tr: 'Güvenli arama kapalı' },
    badge_downloads_on: { ar: 'التنزيلات متاحة', en: 'Downloads allowed', ru: 'Загрузки разрешены', es: 'Descargas permitidas', fr: 'Téléchargements autorisés', kk: 'Жүктеп алуға рұқсат', uz: 'Yuklab olish mumkin', tr: 'İndirmelere izin var' },
    badge_downloads_off: { ar: 'التنزيلات متوقفة', en: 'Downloads off', ru: 'Загрузки отключены', es: 'Descargas desactivadas', fr: 'Téléchargements désactivés', kk: 'Жүктеп алу өшірулі', uz: "Yuklab olish o'chirilgan", tr: 'İndirmeler kapalı' },
    badge_video: { ar: 'جودة الفيديو: يوتيوب {yt} · فيسبوك {fb} · تيك توك {tk}', en: 'Video quality: YouTube {yt} · Facebook {fb} · TikTok {tk}', ru: 'Качество видео: YouTube {yt} · Facebook {fb} · TikTok {tk}', es: 'Calidad de vídeo: YouTube {yt} · Facebook {fb} · TikTok {tk}', fr: 'Qualité vidéo : YouTube {yt} · Facebook {fb} · TikTok {tk}', kk: 'Бейне сапасы: YouTube {yt} · Facebook {fb} · TikTok {tk}', uz: 'Video sifati: YouTube {yt} · Facebook {fb} · TikTok {tk}', tr: 'Video kalitesi: YouTube {yt} · Facebook {fb} · TikTok {tk}' },
    badge_speed: { ar: 'حد السرعة {n} كيلوبايت/ث', en: 'Speed limit {n} KB/s', ru: 'Ограничение скорости {n} КБ/с', es: 'Límite de velocidad {n} KB/s', fr: 'Débit limité à {n} Ko/s', kk: 'Жылдамдық шегі {n} КБ/с', uz: 'Tezlik chegarasi {n} KB/s', tr: 'Hız sınırı {n} KB/sn' },
    badge_offline: { ar: 'وضع عدم الاتصال', en: 'Offline', ru: 'Офлайн', es: 'Sin conexión', fr: 'Hors ligne', kk: 'Желіден тыс', uz: 'Oflayn', tr: 'Çevrimdışı' },
    mascot_hello: { ar: 'أهلًا! أنا زيبو. اكتب ما تبحث عنه أو اختر موقعًا.', en: 'Hi! I’m Zibo. Type what you’re looking for or pick a site.', ru: 'Привет! Я Зибо. Напишите, что ищете, или выберите сайт.', es: '¡Hola! Soy Zibo. Escribe lo que buscas o elige un sitio.', fr: 'Salut ! Moi, c’est Zibo. Tapez ce que vous cherchez ou choisissez un site.', kk: 'Сәлем! Мен Зибомын. Не іздейтініңізді жазыңыз немесе сайтты таңдаңыз.', uz: "Salom! Men Zibo. Nima qidirayotganingizni yozing yoki saytni tanlang.", tr: 'Merhaba! Ben Zibo. Aradığını yaz ya da bir site seç.' },
    mascot_name: { ar: 'زيبو', en: 'Zibo', ru: 'Зибо', es: 'Zibo', fr: 'Zibo', kk: 'Зибо', uz: 'Zibo', tr: 'Zibo' },

    // Block page
    blocked_title: { ar: 'هذا الموقع محظور', en: 'This site is blocked', ru: 'Этот сайт заблокирован', es: 'Este sitio está bloqueado', fr: 'Ce site est bloqué', kk: 'Бұл сайт бұғатталған', uz: 'Bu sayt bloklangan', tr: 'Bu site engellendi' },
    blocked_text: { ar: 'منع مسؤول هذا الجهاز الوصول إلى هذا العنوان.', en: 'The administrator of this computer has blocked this address.', ru: 'Администратор этого компьютера заблокировал этот адрес.', es: 'El administrador de este equipo ha bloqueado esta dirección.', fr: 'L’administrateur de cet ordinateur a bloqué cette adresse.', kk: 'Бұл компьютердің әкімшісі осы мекенжайды бұғаттаған.', uz: 'Ushbu kompyuter administratori bu manzilni bloklagan.', tr: 'Bu bilgisayarın yöneticisi bu adresi engelledi.' },
    reels_title: { ar: 'الفيديوهات القصيرة محظورة', en: 'Short videos are blocked', ru: 'Короткие видео заблокированы', es: 'Los vídeos cortos están bloqueados', fr: 'Les vidéos courtes sont bloquées', kk: 'Қысқа бейнелер бұғатталған', uz: 'Qisqa videolar bloklangan', tr: 'Kısa videolar engellendi' },
    reels_text: { ar: 'أقسام الفيديوهات القصيرة معطّلة على هذا الجهاز. بقية الموقع ما زالت متاحة.', en: 'Short-video sections are turned off on this computer. The rest of the site is still available.', ru: 'Разделы коротких видео на этом компьютере отключены. Остальная часть сайта доступна.', es: 'Las secciones de vídeos cortos están desactivadas en este equipo. El resto del sitio sigue disponible.', fr: 'Les sections de vidéos courtes sont désactivées sur cet ordinateur. Le reste du site reste accessible.', kk: 'Бұл компьютерде қысқа бейнелер бөлімдері өшірілген. Сайттың қалған бөлігі қолжетімді.', uz: "Bu kompyuterda qisqa videolar bo'limlari o'chirilgan. Saytning qolgan qismi ochiq.", tr: 'Bu bilgisayarda kısa video bölümleri kapatıldı. Sitenin geri kalanı kullanılabilir.' },
    unavailable_title: { ar: 'هذه الصفحة غير متاحة', en: 'This page is not available', ru: 'Эта страница недоступна', es: 'Esta página no está disponible', fr: 'Cette page n’est pas disponible', kk: 'Бұл бет қолжетімсіз', uz: 'Bu sahifa mavjud emas', tr: 'Bu sayfa kullanılamıyor' },
    blocked_address: { ar: 'العنوان المحظور', en: 'Blocked address', ru: 'Заблокированный адрес', es: 'Dirección bloqueada', fr: 'Adresse bloquée', kk: 'Бұғатталған мекенжай', uz: 'Bloklangan manzil', tr: 'Engellenen adres' },
    blocked_hint: { ar: 'إذا كنت ترى أن هذا خطأ، فاسأل موظف الاستقبال.', en: 'If you think this is a mistake, please ask the staff at the front desk.', ru: 'Если вы считаете, что это ошибка, обратитесь к администратору зала.', es: 'Si crees que es un error, pregunta al personal del mostrador.', fr: 'Si vous pensez qu’il s’agit d’une erreur, adressez-vous à l’accueil.', kk: 'Бұл қате деп ойласаңыз, әкімшіге хабарласыңыз.', uz: "Agar bu xato deb o'ylasangiz, administratorga murojaat qiling.", tr: 'Bunun bir hata olduğunu düşünüyorsanız lütfen görevliye danışın.' },
    go_back: { ar: 'العودة إلى الصفحة السابقة', en: 'Go back', ru: 'Вернуться назад', es: 'Volver atrás', fr: 'Revenir en arrière', kk: 'Артқа оралу', uz: 'Orqaga qaytish', tr: 'Geri dön' },
    crashed_title: { ar: 'توقفت هذه الصفحة عن العمل', en: 'This page stopped working', ru: 'Эта страница перестала работать', es: 'Esta página dejó de funcionar', fr: 'Cette page a cessé de fonctionner', kk: 'Бұл бет жұмысын тоқтатты', uz: "Bu sahifa ishlashdan to'xtadi", tr: 'Bu sayfa çalışmayı durdurdu' },
    crashed_text: { ar: 'أُغلقت الصفحة فجأة عدة مرات متتالية، لذلك لم يُعَد تحميلها. يمكنك المحاولة مرة أخرى أو العودة.', en: 'The page closed unexpectedly several times in a row, so it was not loaded again. You can try again or go back.', ru: 'Страница несколько раз подряд неожиданно закрылась, поэтому больше не загружается. Можно попробовать ещё раз или вернуться назад.', es: 'La página se cerró inesperadamente varias veces seguidas, así que no se volvió a cargar. Puedes intentarlo de nuevo o volver atrás.', fr: 'La page s’est fermée de manière inattendue plusieurs fois de suite ; elle n’a donc pas été rechargée. Vous pouvez réessayer ou revenir en arrière.', kk: 'Бет бірнеше рет қатарынан кенеттен жабылды, сондықтан қайта жүктелмеді. Қайталап көруге немесе артқа оралуға болады.', uz: "Sahifa ketma-ket bir necha marta kutilmaganda yopildi, shuning uchun qayta yuklanmadi. Qaytadan urinib ko'rishingiz yoki orqaga qaytishingiz mumkin.", tr: 'Sayfa art arda birkaç kez beklenmedik şekilde kapandı, bu yüzden yeniden yüklenmedi. Tekrar deneyebilir veya geri dönebilirsiniz.' },
    crashed_address: { ar: 'عنوان الصفحة', en: 'Page address', ru: 'Адрес страницы', es: 'Dirección de la página', fr: 'Adresse de la page', kk: 'Бет мекенжайы', uz: 'Sahifa manzili', tr: 'Sayfa adresi' },
    crashed_hint: { ar: 'إذا تكرر ذلك، فاسأل موظف الاستقبال.', en: 'If this keeps happening, please ask the staff at the front desk.', ru: 'Если это повторяется, обратитесь к администратору зала.', es: 'Si vuelve a ocurrir, pregunta al personal del mostrador.', fr: 'Si cela se reproduit, adressez-vous à l’accueil.', kk: 'Бұл қайталана берсе, әкімшіге хабарласыңыз.', uz: "Bu takrorlanaversa, administratorga murojaat qiling.", tr: 'Bu tekrarlanırsa lütfen görevliye danışın.' },
    go_home: { ar: 'الذهاب إلى الصفحة الرئيسية', en: 'Open the start page', ru: 'Открыть стартовую страницу', es: 'Ir a la página de inicio', fr: 'Aller à la page d’accueil', kk: 'Бастапқы бетке өту', uz: "Bosh sahifaga o'tish", tr: 'Başlangıç sayfasına git' }
  });

  // ---- theme --------------------------------------------------------------------------

  var THEME_KEYS = ['bg', 'surface', 'card', 'accent', 'accent2', 'text', 'border',
    'tab_bg', 'titlebar_bg', 'toolbar_bg', 'tab_active_bg'];
  var PRESETS = {
    tessel_red: {
      bg: '#07080B', surface: '#0F1116', card: '#171A21', accent: '#E11D2E', accent2: '#FF5A5F',
      text: '#F4F5F7', border: '#262A33', tab_bg: '#0A0B0F', titlebar_bg: '#060709',
      toolbar_bg: '#111318', tab_active_bg: '#111318'
    },
    tessel_light: {
      bg: '#F3F4F7', surface: '#FFFFFF', card: '#FFFFFF', accent: '#D3192A', accent2: '#F0444C',
      text: '#16181D', border: '#DADDE4', tab_bg: '#E6E8ED', titlebar_bg: '#DCDFE5',
      toolbar_bg: '#FFFFFF', tab_active_bg: '#FFFFFF'
    }
  };
  V.THEMES = PRESETS;
  var hexColour = /^#[0-9a-fA-F]{6}$/;

  function rgb(hex) {
    var n = parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  function luminance(hex) {
    var c = rgb(hex).map(function (v) {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  }
  function rgba(hex, alpha) { return 'rgba(' + rgb(hex).join(',') + ',' + alpha + ')'; }

  // The colours in use after fallbacks, by theme key.
  V.colours = {};
  V.applyTheme = function (theme) {
    var given = V.obj(theme);
    var id = given.id === 'tessel_light' ? 'tessel_light' : 'tessel_red';
    var preset = PRESETS[id];
    var colours = {};
    THEME_KEYS.forEach(function (key) {
      colours[key] = typeof given[key] === 'string' && hexColour.test(given[key]) ? given[key] : preset[key];
    });
    V.colours = colours;
    var light = luminance(colours.bg) > 0.4;
    var style = document.documentElement.style;
    THEME_KEYS.forEach(function (key) { style.setProperty('--' + key.replace(/_/g, '-'), colours[key]); });
    style.setProperty('--muted', rgba(colours.text, 0.68));
    style.setProperty('--faint', rgba(colours.text, 0.12));
    style.setProperty('--accent-soft', rgba(colours.accent, light ? 0.12 : 0.18));
    style.setProperty('--on-accent', luminance(colours.accent) > 0.45 ? '#111111' : '#FFFFFF');
    style.setProperty('--shadow', light ? '0 8px 28px rgba(20,24,36,.12)' : '0 10px 30px rgba(0,0,0,.45)');
    document.documentElement.setAttribute('data-theme', light ? 'light' : 'dark');
    style.colorScheme = light ? 'light' : 'dark';
  };

  // ---- shared style sheet -------------------------------------------------------------

  var CSS = [
    ':root{--s1:4px;--s2:8px;--s3:12px;--s4:16px;--s5:24px;--s6:32px;--s7:48px;',
    '--fs-s:12px;--fs:14px;--fs-m:16px;--fs-l:20px;--fs-xl:28px;--fs-xxl:44px;',
    '--r-s:6px;--r:10px;--r-l:16px;',
    '--font:"Noto Sans","DejaVu Sans",system-ui,sans-serif}',
    ':root:lang(ar){--font:"Noto Sans Arabic","Noto Naskh Arabic","Noto Sans","DejaVu Sans",sans-serif}',
    '*,*::before,*::after{box-sizing:border-box}',
    'html,body{margin:0;background:var(--bg);color:var(--text);font-family:var(--font);font-size:var(--fs);line-height:1.5;-webkit-font-smoothing:antialiased}',
    'button,input,select,textarea{font:inherit;color:inherit}',
    ':focus-visible{outline:2px solid var(--accent2);outline-offset:2px}',
    '.v-icon{width:1.15em;height:1.15em;flex:none;fill:none;stroke:currentColor;stroke-width:2;stroke-linecap:round;stroke-linejoin:round;vertical-align:-0.2em}',
    '[dir=rtl] .v-icon.v-flip{transform:scaleX(-1)}',
    '.v-btn{display:inline-flex;align-items:center;justify-content:center;gap:var(--s2);min-height:40px;padding:0 var(--s4);border-radius:var(--r);border:1px solid var(--border);background:var(--card);color:var(--text);font-weight:600;cursor:pointer;text-decoration:none;transition:background .15s,border-color .15s,transform .1s}',
    '.v-btn:hover{border-color:var(--accent);background:var(--surface)}',
    '.v-btn:active{transform:translateY(1px)}',
    '.v-btn--primary{background:var(--accent);border-color:var(--accent);color:var(--on-accent)}',
    '.v-btn--primary:hover{background:var(--accent2);border-color:var(--accent2)}',
    '.v-btn--ghost{background:transparent;border-color:transparent}',
    '.v-btn--ghost:hover{background:var(--faint);border-color:transparent}',
    '.v-btn--danger{border-color:var(--accent);color:var(--accent2)}',
    '.v-input{min-height:40px;padding:0 var(--s3);border-radius:var(--r);border:1px solid var(--border);background:var(--surface);color:var(--text);outline:none;min-width:0}',
    '.v-input:focus{border-color:var(--accent)}',
    '.v-input::placeholder{color:var(--muted)}',
    '.v-switch{display:inline-flex;align-items:center;gap:var(--s3);cursor:pointer;user-select:none}',
    '.v-switch input{appearance:none;-webkit-appearance:none;margin:0;width:40px;height:22px;border-radius:11px;background:var(--faint);border:1px solid var(--border);position:relative;cursor:pointer;transition:background .15s}',
    '.v-switch input::after{content:"";position:absolute;top:2px;inset-inline-start:2px;width:16px;height:16px;border-radius:50%;background:var(--text);transition:inset-inline-start .15s}',
    '.v-switch input:checked{background:var(--accent);border-color:var(--accent)}',
    '.v-switch input:checked::after{inset-inline-start:20px;background:var(--on-accent)}',
    '.v-badge{display:inline-flex;align-items:center;gap:6px;padding:3px 10px;border-radius:999px;font-size:var(--fs-s);font-weight:600;background:var(--faint);color:var(--text);white-space:nowrap}',
    '.v-badge--ok{background:rgba(34,197,94,.16);color:#3ccf73}',
    '[data-theme=light] .v-badge--ok{color:#13803d}',
    '.v-badge--warn{background:rgba(245,158,11,.16);color:#f5a524}',
    '[data-theme=light] .v-badge--warn{color:#a15c00}',
    '.v-badge--off{background:var(--accent-soft);color:var(--accent2)}',
    '[data-theme=light] .v-badge--off{color:var(--accent)}',
    '.v-banner{display:flex;align-items:center;gap:var(--s3);padding:var(--s3) var(--s4);border-radius:var(--r);background:var(--card);border:1px solid var(--border);border-inline-start:4px solid var(--accent)}',
    '.v-banner--warn{border-inline-start-color:#f59e0b}',
    '.v-banner--ok{border-inline-start-color:#22c55e}',
    '.v-banner--info{border-inline-start-color:#3b82f6}',
    '.v-banner__text{flex:1;min-width:0;overflow-wrap:anywhere}',
    '.v-toasts{position:fixed;inset-inline:0;bottom:var(--s5);display:flex;flex-direction:column;align-items:center;gap:var(--s2);pointer-events:none;z-index:1000}',
    '.v-toast{max-width:min(560px,90vw);padding:var(--s3) var(--s4);border-radius:var(--r);background:var(--card);color:var(--text);border:1px solid var(--border);box-shadow:var(--shadow);overflow-wrap:anywhere;animation:v-rise .2s ease-out}',
    '.v-toast--error{border-color:var(--accent)}',
    '@keyframes v-rise{from{opacity:0;transform:translateY(8px)}to{opacity:1;transform:none}}',
    '@media (prefers-reduced-motion:reduce){*{animation:none!important;transition:none!important}}'
  ].join('\n');

  V.addStyle = function (id, css) {
    if (document.getElementById(id)) return;
    var style = document.createElement('style');
    style.id = id;
    style.textContent = css;
    (document.head || document.documentElement).appendChild(style);
  };

  // ---- DOM building -------------------------------------------------------------------

  var urlAttributes = { href: 1, src: 1, action: 1, formaction: 1, xlink_href: 1, poster: 1 };
  V.el = function (tag, props) {
    var node = document.createElement(tag);
    var p = V.obj(props);
    if (p.class) node.className = String(p.class);
    if (p.id) node.id = String(p.id);
    if (p.title) node.title = String(p.title);
    if (p.text !== undefined && p.text !== null) node.textContent = String(p.text);
    var attrs = V.obj(p.attrs);
    Object.keys(attrs).forEach(function (name) {
      var lower = name.toLowerCase();
      if (lower.slice(0, 2) === 'on' || lower === 'style' || lower === 'srcdoc' || lower === 'srcset') return;
      var value = attrs[name];
      if (value === false || value === null || value === undefined) return;
      value = value === true ? '' : String(value);
      if (urlAttributes[lower.replace(':', '_')]) {
        value = lower === 'src' ? V.safeImage(value) : V.safeUrl(value);
        if (!value) return;
      }
      node.setAttribute(name, value);
    });
    var data = V.obj(p.dataset);
    Object.keys(data).forEach(function (k) { node.dataset[k] = String(data[k]); });
    var css = V.obj(p.style);
    Object.keys(css).forEach(function (k) { node.style.setProperty(k, String(css[k])); });
    var handlers = V.obj(p.on);
    Object.keys(handlers).forEach(function (ev) {
      if (typeof handlers[ev] === 'function') node.addEventListener(ev, handlers[ev]);
    });
    append(node, Array.prototype.slice.call(arguments, 2));
    return node;
  };
  function append(node, children) {
    children.forEach(function (child) {
      if (child === null || child === undefined || child === false) return;
      if (Array.isArray(child)) append(node, child);
      else if (child instanceof Node) node.appendChild(child);
      else node.appendChild(document.createTextNode(String(child)));
    });
  }

  var SVG = 'http://www.w3.org/2000/svg';
  var ICONS = {
    search: ['M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14z', 'M20 20l-4-4'],
    back: ['M15 5l-7 7l7 7'],
    forward: ['M9 5l7 7l-7 7'],
    home: ['M4 11l8-7l8 7', 'M6 10v10h12v-10', 'M10 20v-6h4v6'],
    shield: ['M12 3l8 3v6c0 4.5-3.4 8-8 9c-4.6-1-8-4.5-8-9v-6z', 'M8.5 12l2.5 2.5l4.5-5'],
    download: ['M12 4v11', 'M7 10l5 5l5-5', 'M5 20h14'],
    video: ['M4 6h11v12h-11z', 'M15 10l5-3v10l-5-3'],
    speed: ['M4 16a8 8 0 1 1 16 0', 'M12 16l4-5'],
    offline: ['M3 3l18 18', 'M8.5 8.8a8 8 0 0 0-4.5 2.7', 'M12 6a10 10 0 0 1 8 3.5', 'M9 14a4 4 0 0 1 5.5-.5', 'M12 18h.01'],
    close: ['M6 6l12 12', 'M18 6l-12 12'],
    clock: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M12 7v5l3 2'],
    globe: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M3 12h18', 'M12 3c3 3.5 3 14.5 0 18', 'M12 3c-3 3.5-3 14.5 0 18'],
    info: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M12 11v6', 'M12 7.5h.01'],
    warn: ['M12 3l10 18h-20z', 'M12 10v5', 'M12 18h.01'],
    check: ['M5 12l5 5l9-10'],
    chat: ['M4 5h16v11h-9l-5 4v-4h-2z'],
    block: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M5.6 5.6l12.8 12.8']
  };
  var FLIPPED = { back: 1, forward: 1 };
  V.icon = function (name) {
    var svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('class', 'v-icon' + (FLIPPED[name] ? ' v-flip' : ''));
    (ICONS[name] || ICONS.info).forEach(function (d) {
      var path = document.createElementNS(SVG, 'path');
      path.setAttribute('d', d);
      svg.appendChild(path);
    });
    return svg;
  };

  V.button = function (label, opts) {
    var o = V.obj(opts);
    var kind = { primary: 1, ghost: 1, danger: 1 }[o.kind] ? ' v-btn--' + o.kind : '';
    var button = V.el('button', { class: 'v-btn' + kind + (o.class ? ' ' + o.class : ''), title: o.title, attrs: { type: 'button' } },
      o.icon ? V.icon(o.icon) : null, label ? V.el('span', { text: label }) : null);
    if (!label && o.title) button.setAttribute('aria-label', String(o.title));
    if (typeof o.onClick === 'function') button.addEventListener('click', o.onClick);
    return button;
  };

  V.input = function (opts) {
    var o = V.obj(opts);
    var input = V.el('input', {
      class: 'v-input' + (o.class ? ' ' + o.class : ''),
      attrs: { type: o.type || 'text', placeholder: o.placeholder, 'aria-label': o.label || o.placeholder, autocomplete: 'off', spellcheck: 'false' }
    });
    if (o.value !== undefined) input.value = String(o.value);
    if (typeof o.onInput === 'function') input.addEventListener('input', function () { o.onInput(input.value); });
    if (typeof o.onEnter === 'function') {
      input.addEventListener('keydown', function (e) {
        if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); o.onEnter(input.value); }
      });
    }
    return input;
  };

  V.toggle = function (opts) {
    var o = V.obj(opts);
    var box = V.el('input', { attrs: { type: 'checkbox', role: 'switch' } });
    box.checked = !!o.checked;
    var wrap = V.el('label', { class: 'v-switch' }, box, o.label ? V.el('span', { text: o.label }) : null);
    box.addEventListener('change', function () { if (typeof o.onChange === 'function') o.onChange(box.checked); });
    Object.defineProperty(wrap, 'checked', {
      get: function () { return box.checked; },
      set: function (v) { box.checked = !!v; }
    });
    wrap.input = box;
    return wrap;
  };

  V.badge = function (text, opts) {
    var o = V.obj(opts);
    var kind = { ok: 1, warn: 1, off: 1, info: 1 }[o.kind] ? ' v-badge--' + o.kind : '';
    return V.el('span', { class: 'v-badge' + kind }, o.icon ? V.icon(o.icon) : null, V.el('span', { text: text }));
  };

  V.banner = function (text, opts) {
    var o = V.obj(opts);
    var kind = { info: 1, warn: 1, error: 1, ok: 1 }[o.kind] ? o.kind : 'info';
    var banner = V.el('div', { class: 'v-banner v-banner--' + kind, attrs: { role: kind === 'error' ? 'alert' : 'status' } },
      V.icon(kind === 'ok' ? 'check' : kind === 'info' ? 'info' : 'warn'),
      V.el('div', { class: 'v-banner__text', text: text }));
    V.arr(o.actions).forEach(function (a) {
      var action = V.obj(a);
      banner.appendChild(V.button(V.str(action.label), { kind: 'ghost', onClick: action.onClick }));
    });
    if (o.closable) {
      banner.appendChild(V.button('', { kind: 'ghost', icon: 'close', title: V.t('close'), onClick: function () { banner.remove(); } }));
    }
    return banner;
  };

  var toastRegion = null;
  V.toast = function (text, opts) {
    var o = V.obj(opts);
    if (!toastRegion || !toastRegion.isConnected) {
      toastRegion = V.el('div', { class: 'v-toasts', attrs: { 'aria-live': 'polite' } });
      document.body.appendChild(toastRegion);
    }
    var toast = V.el('div', { class: 'v-toast' + (o.kind === 'error' ? ' v-toast--error' : ''), text: text });
    toastRegion.appendChild(toast);
    setTimeout(function () { toast.remove(); }, V.num(o.ms, 3500));
    return toast;
  };

  // ---- address-bar rule ---------------------------------------------------------------

  function lowerAscii(text) { return text.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); }); }
  function trimControl(text) { return text.replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, ''); }
  // ASCII letters, digits and "-._~" kept, space as "+", every other UTF-8 byte as %XX.
  function formEncode(text) {
    var bytes = new TextEncoder().encode(text);
    var out = '';
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes[i];
      var c = String.fromCharCode(b);
      if (/[A-Za-z0-9\-._~]/.test(c)) out += c;
      else if (b === 32) out += '+';
      else out += '%' + (b < 16 ? '0' : '') + b.toString(16).toUpperCase();
    }
    return out;
  }
  V.formEncode = formEncode;
  V.searchUrl = function (text, opts) {
    var o = V.obj(opts);
    return 'https://www.google.com/search?q=' + formEncode(text) + '&hl=' + formEncode(V.str(o.hl)) +
      '&gl=' + formEncode(V.str(o.gl)) + (V.bool(o.safeSearch, true) ? '&safe=active' : '');
  };
  function firstOf(text, chars, from) {
    for (var i = from || 0; i < text.length; i++) if (chars.indexOf(text[i]) >= 0) return i;
    return -1;
  }
  V.addressBarUrl = function (text, opts) {
    var trimmed = trimControl(String(text));
    if (!trimmed) return '';
    var low = lowerAscii(trimmed);
    if (low.indexOf('http://') === 0 || low.indexOf('https://') === 0) return trimmed;
    var schemeLike = false;
    var colon = low.indexOf(':');
    if (colon >= 0 && low.slice(0, colon).indexOf('.') < 0 && low.indexOf('//') !== colon + 1) {
      var after = low.slice(colon + 1);
      var end = firstOf(after, '/?#');
      var port = end < 0 ? after : after.slice(0, end);
      schemeLike = port === '' || /[^0-9]/.test(port);
    }
    if (!schemeLike && low.indexOf(' ') < 0) {
      var hostEnd = firstOf(low, '/?#');
      var host = hostEnd < 0 ? low : low.slice(0, hostEnd);
      if (host.indexOf(':') >= 0) host = host.slice(0, host.indexOf(':'));
      if (host === 'localhost' || (host.indexOf('.') >= 0 && host[0] !== '.' && host[host.length - 1] !== '.')) {
        return 'https://' + trimmed;
      }
    }
    return V.searchUrl(trimmed, opts);
  };

  // ---- start --------------------------------------------------------------------------

  V.boot = V.obj(window.__BOOT__);
  // The direction follows the language alone, so a stray "dir" never mirrors a
  // left-to-right language.
  V.applyLanguage(V.boot.lang);
  V.applyTheme(V.boot.theme);
  V.addStyle('v-common-style', CSS);
})();

// Runs in every document of every site the customer opens, before the site's own scripts.
// The host calls this function with the page settings, the window's token and a secret;
// new settings arrive through window[token] together with that secret, so a page that
// finds the function cannot hand it settings of its own. It must never break the site:
// every entry point catches its own errors, the token is its only global name, and nothing
// shows when no rule applies.
// A page may replace any built-in, prototype method or getter before the next update or
// media event. So everything this script calls after its start is taken here, while the
// document is still untouched, and called through Reflect.apply taken then: no page code
// ever sees the secret or the settings, or stands between a rule and the element.
(function (settings, token, secret) {
  'use strict';
  var loc = window.location;
  // The browser's own pages enforce nothing of this.
  if (loc.protocol === 'vandrel:' || loc.hostname === 'vandrel.invalid') return;

  var apply = Reflect.apply;
  var describe = Object.getOwnPropertyDescriptor;
  var define = Object.defineProperty;
  var hasOwn = Object.prototype.hasOwnProperty;
  var min = Math.min, max = Math.max;
  var finite = isFinite, toNumber = Number, toText = String, toInt = parseInt;
  var exec = RegExp.prototype.exec;
  var win = window, doc = document;

  // A field the object holds itself: an inherited or computed one could be the page's.
  function own(object, name) {
    if (object === null || (typeof object !== 'object' && typeof object !== 'function')) return undefined;
    var d = describe(object, name);
    return d && apply(hasOwn, d, ['value']) ? d.value : undefined;
  }
  function method(proto, name) {
    var fn = proto ? own(proto, name) : undefined;
    return typeof fn === 'function' ? fn : null;
  }
  function accessor(proto, name, kind) {
    var d = proto ? describe(proto, name) : undefined;
    var fn = d ? d[kind] : undefined;
    return typeof fn === 'function' ? fn : null;
  }
  function global(name) {
    var value = own(win, name);
    return value !== undefined ? value : win[name];
  }
  function protoOf(name) {
    var type = global(name);
    return typeof type === 'function' ? own(type, 'prototype') : undefined;
  }
  // Calls a function taken at start; a missing one does nothing.
  function call(fn, self, args) { return fn ? apply(fn, self, args) : undefined; }

  var ElementProto = protoOf('Element'), NodeProto = protoOf('Node'), DocProto = protoOf('Document');
  var MediaProto = protoOf('HTMLMediaElement'), VideoProto = protoOf('HTMLVideoElement');
  var RectProto = protoOf('DOMRectReadOnly');
  var native = {
    getAttribute: method(ElementProto, 'getAttribute'),
    setAttribute: method(ElementProto, 'setAttribute'),
    attachShadow: method(ElementProto, 'attachShadow'),
    rect: method(ElementProto, 'getBoundingClientRect'),
    elementQueryAll: method(ElementProto, 'querySelectorAll'),
    appendChild: method(NodeProto, 'appendChild'),
    removeChild: method(NodeProto, 'removeChild'),
    parent: accessor(NodeProto, 'parentNode', 'get'),
    connected: accessor(NodeProto, 'isConnected', 'get'),
    setText: accessor(NodeProto, 'textContent', 'set'),
    createElement: method(DocProto, 'createElement'),
    queryAll: method(DocProto, 'querySelectorAll'),
    query: method(DocProto, 'querySelector'),
    byId: method(DocProto, 'getElementById'),
    body: accessor(DocProto, 'body', 'get'),
    head: accessor(DocProto, 'head', 'get'),
    root: accessor(DocProto, 'documentElement', 'get'),
    listLength: accessor(protoOf('NodeList'), 'length', 'get'),
    left: accessor(RectProto, 'left', 'get'),
    top: accessor(RectProto, 'top', 'get'),
    width: accessor(RectProto, 'width', 'get'),
    height: accessor(RectProto, 'height', 'get'),
    sourceSrc: accessor(protoOf('HTMLSourceElement'), 'src', 'get'),
    click: method(protoOf('HTMLElement'), 'click'),
    eventTarget: accessor(protoOf('Event'), 'target', 'get'),
    eventType: accessor(protoOf('Event'), 'type', 'get'),
    getVolume: accessor(MediaProto, 'volume', 'get'),
    setVolume: accessor(MediaProto, 'volume', 'set'),
    paused: accessor(MediaProto, 'paused', 'get'),
    readyState: accessor(MediaProto, 'readyState', 'get'),
    currentSrc: accessor(MediaProto, 'currentSrc', 'get'),
    load: method(MediaProto, 'load'),
    play: method(MediaProto, 'play'),
    pause: method(MediaProto, 'pause'),
    videoWidth: accessor(VideoProto, 'videoWidth', 'get'),
    frame: global('requestAnimationFrame'),
    every: global('setInterval'),
    stopEvery: global('clearInterval'),
    Promise: global('Promise'),
    DOMException: global('DOMException')
  };
  native.reject = native.Promise ? method(native.Promise, 'reject') : null;

  var host = String(loc.hostname || '').toLowerCase().replace(/\.+$/, '');
  function under(domain) { return host === domain || host.slice(-domain.length - 1) === '.' + domain; }
  var site = under('youtube.com') || under('youtube-nocookie.com') ? 'youtube'
    : under('facebook.com') ? 'facebook'
    : under('tiktok.com') || under('tiktokv.com') ? 'tiktok'
    : under('instagram.com') ? 'instagram' : 'other';

  function guard(fn) {
    return function () {
      try { return apply(fn, this, arguments); } catch (e) { return undefined; }
    };
  }
  function num(value, fallback) { return typeof value === 'number' && finite(value) ? value : fallback; }
  function ceilingVolume() { return min(1, max(0, num(own(settings, 'vol'), 1))); }
  function videoBlocked() { return own(settings, 'blockVideo') === true; }
  function qualityCeiling() {
    var q = own(settings, 'q');
    var key = site === 'youtube' || site === 'facebook' || site === 'tiktok' ? site : 'default';
    return num(own(q, key), num(own(q, 'default'), 720));
  }

  // The engine's own checks of what an object is: a page cannot answer for them.
  function isA(getter, el) {
    if (!getter) return false;
    try { apply(getter, el, []); return true; } catch (e) { return false; }
  }
  function isMedia(el) { return isA(native.getVolume, el); }
  function isVideo(el) { return isA(native.videoWidth, el); }
  function attribute(el, name) { return call(native.getAttribute, el, [name]); }
  function listOf(list) {
    var items = { __proto__: null, length: list ? call(native.listLength, list, []) : 0 };
    for (var i = 0; i < items.length; i++) items[i] = list[i];
    return items;
  }

  function setVolume(el, value) { call(native.setVolume, el, [value]); }
  function getVolume(el) { return native.getVolume ? apply(native.getVolume, el, []) : 1; }
  function clampVolume(el) {
    var ceiling = ceilingVolume();
    if (getVolume(el) > ceiling) setVolume(el, ceiling);
  }

  // The volume ceiling holds for elements the page never puts in the document too.
  var volumeProp = MediaProto && describe(MediaProto, 'volume');
  if (volumeProp && native.setVolume && volumeProp.configurable) {
    define(MediaProto, 'volume', {
      __proto__: null,
      configurable: true,
      enumerable: volumeProp.enumerable,
      get: native.getVolume,
      set: function (value) {
        var v = toNumber(value);
        if (v === v) {
          try { v = min(v, ceilingVolume()); } catch (e) { /* keep the page's value */ }
        }
        return apply(native.setVolume, this, [v]);
      }
    });
  }

  // The playback ban: a video that starts is stopped and the message covers it. The
  // records have no prototype, so nothing the page puts on one is ever reached.
  var overlays = { __proto__: null, length: 0 };
  var kBoxStyle = 'position:fixed;z-index:2147483647;align-items:center;justify-content:center;' +
    'pointer-events:auto;background:#000;margin:0;padding:0;border:0;';
  function placeOverlay(entry) {
    var r = call(native.rect, entry.video, []);
    var width = max(call(native.width, r, []), 0), height = max(call(native.height, r, []), 0);
    var shown = width > 0 && height > 0 && call(native.connected, entry.video, []);
    call(native.setAttribute, entry.box, ['style', kBoxStyle + 'left:' + call(native.left, r, []) + 'px;top:' +
      call(native.top, r, []) + 'px;width:' + width + 'px;height:' + height + 'px;display:' + (shown ? 'flex' : 'none')]);
  }
  function showBan(video) {
    for (var i = 0; i < overlays.length; i++) if (overlays[i].video === video) { placeOverlay(overlays[i]); return; }
    var root = call(native.body, doc, []) || call(native.root, doc, []);
    if (!root) return;
    var box = call(native.createElement, doc, ['div']);
    var shadow = native.attachShadow ? call(native.attachShadow, box, [{ __proto__: null, mode: 'closed' }]) : box;
    var text = call(native.createElement, doc, ['div']);
    call(native.setAttribute, text, ['style', 'color:#fff;font:600 16px/1.4 system-ui,sans-serif;text-align:center;' +
      'padding:12px;unicode-bidi:plaintext']);
    call(native.setText, text, [toText(own(settings, 'msgVideoBlocked') || '')]);
    call(native.appendChild, shadow, [text]);
    call(native.appendChild, root, [box]);
    var entry = { __proto__: null, video: video, box: box };
    overlays[overlays.length++] = entry;
    placeOverlay(entry);
  }
  function removeBans() {
    for (var i = 0; i < overlays.length; i++) {
      var parent = call(native.parent, overlays[i].box, []);
      if (parent) call(native.removeChild, parent, [overlays[i].box]);
    }
    overlays = { __proto__: null, length: 0 };
  }
  var placing = false;
  function replaceOverlays() {
    if (placing || !overlays.length) return;
    placing = true;
    call(native.frame, win, [guard(function () {
      placing = false;
      for (var i = 0; i < overlays.length; i++) placeOverlay(overlays[i]);
    })]);
  }
  function stopVideo(video) {
    call(native.pause, video, []);
    showBan(video);
  }

  if (MediaProto && native.play) {
    MediaProto.play = function () {
      try {
        clampVolume(this);
        if (videoBlocked() && isVideo(this)) {
          stopVideo(this);
          if (native.reject && native.DOMException)
            return apply(native.reject, native.Promise,
              [new native.DOMException('Video playback is disabled', 'NotAllowedError')]);
          return undefined;
        }
        applyQuality(this);
      } catch (e) { /* the page's own call goes ahead */ }
      return apply(native.play, this, arguments);
    };
  }

  var onMediaEvent = guard(function (event) {
    var el = call(native.eventTarget, event, []);
    if (!isMedia(el)) return;
    var type = call(native.eventType, event, []);
    clampVolume(el);
    if (videoBlocked() && isVideo(el) && type !== 'loadedmetadata') stopVideo(el);
    else if (type === 'loadedmetadata') applyQuality(el);
  });
  ['play', 'playing', 'volumechange', 'loadedmetadata'].forEach(function (type) {
    doc.addEventListener(type, onMediaEvent, true);
  });
  win.addEventListener('scroll', guard(replaceOverlays), true);
  win.addEventListener('resize', guard(replaceOverlays), true);

  // The preferred quality: YouTube's player takes a ceiling by name; elsewhere a video
  // that offers several sources by height starts with the best one under the ceiling.
  var youTubeLabels = [[144, 'tiny'], [240, 'small'], [360, 'medium'], [480, 'large'], [720, 'hd720'],
    [1080, 'hd1080'], [1440, 'hd1440'], [2160, 'hd2160'], [4320, 'highres']];
  function youTubeLabel(height) {
    var label = 'tiny';
    for (var i = 0; i < youTubeLabels.length; i++) if (youTubeLabels[i][0] <= height) label = youTubeLabels[i][1];
    return label;
  }
  var sourceAttributes = ['size', 'res', 'data-res', 'data-quality', 'label', 'title'];
  function sourceHeight(source) {
    for (var i = 0; i < sourceAttributes.length; i++) {
      var m = call(exec, /^\s*(\d{3,4})\s*p?\b/i, [toText(attribute(source, sourceAttributes[i]) || '')]);
      if (m) return toInt(m[1], 10);
    }
    return 0;
  }
  function applyQuality(el) {
    var ceiling = qualityCeiling();
    if (site === 'youtube') {
      // The player is the site's own object: its functions are the site's to give.
      var player = call(native.byId, doc, ['movie_player']);
      var label = youTubeLabel(ceiling);
      if (player && typeof player.setPlaybackQualityRange === 'function') player.setPlaybackQualityRange(label, label);
      if (player && typeof player.setPlaybackQuality === 'function') player.setPlaybackQuality(label);
      return;
    }
    if (!el || !isVideo(el) || call(native.readyState, el, []) > 1 ||
        attribute(el, 'data-vandrel-q') === toText(ceiling)) return;
    var sources = listOf(call(native.elementQueryAll, el, ['source']));
    var best = null, bestHeight = 0, bestSrc = '';
    var current = call(native.currentSrc, el, []) || attribute(el, 'src') || '';
    for (var i = 0; i < sources.length; i++) {
      var h = sourceHeight(sources[i]);
      if (h && h <= ceiling && h > bestHeight) { best = sources[i]; bestHeight = h; }
    }
    if (best) bestSrc = call(native.sourceSrc, best, []);
    if (!bestSrc || bestSrc === current) return;
    call(native.setAttribute, el, ['data-vandrel-q', toText(ceiling)]);
    call(native.setAttribute, el, ['src', bestSrc]);
    call(native.load, el, []);
  }

  // Short videos: their links and shelves are hidden; the host redirects their pages.
  var reelStyle = null;
  function reelRules() {
    var reels = own(settings, 'reels');
    if (site === 'youtube' && own(reels, 'yt') === true)
      return 'a[href^="/shorts"],a[href*="youtube.com/shorts"],ytd-reel-shelf-renderer,' +
        'ytd-rich-shelf-renderer[is-shorts],ytm-reel-shelf-renderer,ytd-guide-entry-renderer a[title="Shorts"],' +
        'ytd-mini-guide-entry-renderer[aria-label="Shorts"]{display:none!important}';
    if (site === 'facebook' && own(reels, 'fb') === true)
      return 'a[href^="/reel/"],a[href*="facebook.com/reel/"],a[href^="/reels"],a[href*="facebook.com/reels"]{display:none!important}';
    if (site === 'instagram' && own(reels, 'ig') === true)
      return 'a[href^="/reels"],a[href^="/reel/"],a[href*="instagram.com/reel"]{display:none!important}';
    return '';
  }
  function applyReels() {
    var css = reelRules();
    var parent = reelStyle ? call(native.parent, reelStyle, []) : null;
    if (!css) {
      if (parent) call(native.removeChild, parent, [reelStyle]);
      reelStyle = null;
      return;
    }
    if (!reelStyle) reelStyle = call(native.createElement, doc, ['style']);
    call(native.setText, reelStyle, [css]);
    var wanted = call(native.head, doc, []) || call(native.root, doc, []);
    if (wanted && parent !== wanted) call(native.appendChild, wanted, [reelStyle]);
  }

  // YouTube's advertisements: its own skip button is pressed once it offers one.
  var skipTimer = 0;
  function applySkip() {
    var wanted = site === 'youtube' && own(settings, 'skipBtn') === true;
    if (wanted && !skipTimer) {
      skipTimer = call(native.every, win, [guard(function () {
        var button = call(native.query, doc, ['.ytp-ad-skip-button,.ytp-ad-skip-button-modern,.ytp-skip-ad-button']);
        if (button) call(native.click, button, []);
      }), 1000]);
    } else if (!wanted && skipTimer) {
      call(native.stopEvery, win, [skipTimer]);
      skipTimer = 0;
    }
  }

  function applyAll() {
    var media = listOf(call(native.queryAll, doc, ['audio,video']));
    for (var i = 0; i < media.length; i++) {
      clampVolume(media[i]);
      if (videoBlocked() && isVideo(media[i]) && !call(native.paused, media[i], [])) stopVideo(media[i]);
    }
    if (!videoBlocked()) removeBans();
    applyReels();
    applySkip();
    applyQuality(null);
  }

  var applySafely = guard(applyAll);
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', applySafely, true);
  else applySafely();
  // The head may not exist yet at document start.
  if (reelRules()) doc.addEventListener('readystatechange', guard(applyReels), true);
  if (site === 'youtube') doc.addEventListener('yt-navigate-finish', applySafely, true);

  try {
    define(win, token, {
      __proto__: null,
      configurable: false,
      enumerable: false,
      writable: false,
      value: guard(function (next, key) {
        if (!secret || key !== secret) return;
        if (next && typeof next === 'object') settings = next;
        applyAll();
      })
    });
  } catch (e) { /* a page that took the name first keeps it */ }
})

// Runs in every document of every site the customer opens, before the site's own scripts.
// The host calls this function with the page settings, the window's token and a secret;
// new settings arrive through window[token] together with that secret, so a page that
// finds the function cannot hand it settings of its own. It must never break the site:
// every entry point catches its own errors, the token is its only global name, and nothing
// shows when no rule applies.
(function (settings, token, secret) {
  'use strict';
  var loc = window.location;
  // The browser's own pages enforce nothing of this.
  if (loc.protocol === 'vandrel:' || loc.hostname === 'vandrel.invalid') return;

  var host = String(loc.hostname || '').toLowerCase().replace(/\.+$/, '');
  function under(domain) { return host === domain || host.slice(-domain.length - 1) === '.' + domain; }
  var site = under('youtube.com') || under('youtube-nocookie.com') ? 'youtube'
    : under('facebook.com') ? 'facebook'
    : under('tiktok.com') || under('tiktokv.com') ? 'tiktok'
    : under('instagram.com') ? 'instagram' : 'other';

  function guard(fn) {
    return function () {
      try { return fn.apply(this, arguments); } catch (e) { return undefined; }
    };
  }
  function num(value, fallback) { return typeof value === 'number' && isFinite(value) ? value : fallback; }
  function ceilingVolume() { return Math.min(1, Math.max(0, num(settings && settings.vol, 1))); }
  function videoBlocked() { return !!(settings && settings.blockVideo === true); }
  function qualityCeiling() {
    var q = (settings && settings.q) || {};
    var key = site === 'youtube' || site === 'facebook' || site === 'tiktok' ? site : 'default';
    return num(q[key], num(q['default'], 720));
  }

  var mediaProto = window.HTMLMediaElement && HTMLMediaElement.prototype;
  var volumeProp = mediaProto && Object.getOwnPropertyDescriptor(mediaProto, 'volume');
  var nativePlay = mediaProto && mediaProto.play;
  var nativePause = mediaProto && mediaProto.pause;

  function setVolume(el, value) { if (volumeProp && volumeProp.set) volumeProp.set.call(el, value); }
  function getVolume(el) { return volumeProp && volumeProp.get ? volumeProp.get.call(el) : 1; }
  function clampVolume(el) {
    var max = ceilingVolume();
    if (getVolume(el) > max) setVolume(el, max);
  }

  // The volume ceiling holds for elements the page never puts in the document too.
  if (volumeProp && volumeProp.set && volumeProp.configurable) {
    Object.defineProperty(mediaProto, 'volume', {
      configurable: true,
      enumerable: volumeProp.enumerable,
      get: volumeProp.get,
      set: function (value) {
        var v = Number(value);
        if (v === v) {
          try { v = Math.min(v, ceilingVolume()); } catch (e) { /* keep the page's value */ }
        }
        return volumeProp.set.call(this, v);
      }
    });
  }

  // The playback ban: a video that starts is stopped and the message covers it.
  var overlays = [];
  function isVideo(el) { return !!(window.HTMLVideoElement && el instanceof HTMLVideoElement); }
  function placeOverlay(entry) {
    var r = entry.video.getBoundingClientRect();
    var s = entry.box.style;
    s.left = r.left + 'px'; s.top = r.top + 'px';
    s.width = Math.max(r.width, 0) + 'px'; s.height = Math.max(r.height, 0) + 'px';
    s.display = r.width > 0 && r.height > 0 && entry.video.isConnected ? 'flex' : 'none';
  }
  function showBan(video) {
    for (var i = 0; i < overlays.length; i++) if (overlays[i].video === video) { placeOverlay(overlays[i]); return; }
    var root = document.body || document.documentElement;
    if (!root) return;
    var box = document.createElement('div');
    box.setAttribute('style', 'position:fixed;z-index:2147483647;display:flex;align-items:center;' +
      'justify-content:center;pointer-events:auto;background:#000;margin:0;padding:0;border:0');
    var shadow = box.attachShadow ? box.attachShadow({ mode: 'closed' }) : box;
    var text = document.createElement('div');
    text.setAttribute('style', 'color:#fff;font:600 16px/1.4 system-ui,sans-serif;text-align:center;padding:12px;' +
      'unicode-bidi:plaintext');
    text.textContent = String((settings && settings.msgVideoBlocked) || '');
    shadow.appendChild(text);
    root.appendChild(box);
    var entry = { video: video, box: box };
    overlays.push(entry);
    placeOverlay(entry);
  }
  function removeBans() {
    for (var i = 0; i < overlays.length; i++) if (overlays[i].box.parentNode) overlays[i].box.parentNode.removeChild(overlays[i].box);
    overlays = [];
  }
  var placing = false;
  function replaceOverlays() {
    if (placing || !overlays.length) return;
    placing = true;
    window.requestAnimationFrame(guard(function () {
      placing = false;
      for (var i = 0; i < overlays.length; i++) placeOverlay(overlays[i]);
    }));
  }
  function stopVideo(video) {
    if (nativePause) nativePause.call(video);
    showBan(video);
  }

  if (mediaProto && nativePlay) {
    mediaProto.play = function () {
      try {
        clampVolume(this);
        if (videoBlocked() && isVideo(this)) {
          stopVideo(this);
          if (window.Promise && window.DOMException)
            return Promise.reject(new DOMException('Video playback is disabled', 'NotAllowedError'));
          return undefined;
        }
        applyQuality(this);
      } catch (e) { /* the page's own call goes ahead */ }
      return nativePlay.apply(this, arguments);
    };
  }

  var onMediaEvent = guard(function (event) {
    var el = event.target;
    if (!mediaProto || !(el instanceof HTMLMediaElement)) return;
    clampVolume(el);
    if (videoBlocked() && isVideo(el) && event.type !== 'loadedmetadata') stopVideo(el);
    else if (event.type === 'loadedmetadata') applyQuality(el);
  });
  ['play', 'playing', 'volumechange', 'loadedmetadata'].forEach(function (type) {
    document.addEventListener(type, onMediaEvent, true);
  });
  window.addEventListener('scroll', guard(replaceOverlays), true);
  window.addEventListener('resize', guard(replaceOverlays), true);

  // The preferred quality: YouTube's player takes a ceiling by name; elsewhere a video
  // that offers several sources by height starts with the best one under the ceiling.
  var youTubeLabels = [[144, 'tiny'], [240, 'small'], [360, 'medium'], [480, 'large'], [720, 'hd720'],
    [1080, 'hd1080'], [1440, 'hd1440'], [2160, 'hd2160'], [4320, 'highres']];
  function youTubeLabel(height) {
    var label = 'tiny';
    for (var i = 0; i < youTubeLabels.length; i++) if (youTubeLabels[i][0] <= height) label = youTubeLabels[i][1];
    return label;
  }
  function sourceHeight(source) {
    var attrs = ['size', 'res', 'data-res', 'data-quality', 'label', 'title'];
    for (var i = 0; i < attrs.length; i++) {
      var m = /^\s*(\d{3,4})\s*p?\b/i.exec(source.getAttribute(attrs[i]) || '');
      if (m) return parseInt(m[1], 10);
    }
    return 0;
  }
  function applyQuality(el) {
    var ceiling = qualityCeiling();
    if (site === 'youtube') {
      var player = document.getElementById('movie_player');
      var label = youTubeLabel(ceiling);
      if (player && typeof player.setPlaybackQualityRange === 'function') player.setPlaybackQualityRange(label, label);
      if (player && typeof player.setPlaybackQuality === 'function') player.setPlaybackQuality(label);
      return;
    }
    if (!el || !isVideo(el) || el.readyState > 1 || el.getAttribute('data-vandrel-q') === String(ceiling)) return;
    var sources = el.querySelectorAll('source');
    var best = null, bestHeight = 0, current = el.currentSrc || el.getAttribute('src') || '';
    for (var i = 0; i < sources.length; i++) {
      var h = sourceHeight(sources[i]);
      if (h && h <= ceiling && h > bestHeight) { best = sources[i]; bestHeight = h; }
    }
    if (!best || !best.src || best.src === current) return;
    el.setAttribute('data-vandrel-q', String(ceiling));
    el.setAttribute('src', best.src);
    el.load();
  }

  // Short videos: their links and shelves are hidden; the host redirects their pages.
  var reelStyle = null;
  function reelRules() {
    var reels = (settings && settings.reels) || {};
    if (site === 'youtube' && reels.yt === true)
      return 'a[href^="/shorts"],a[href*="youtube.com/shorts"],ytd-reel-shelf-renderer,' +
        'ytd-rich-shelf-renderer[is-shorts],ytm-reel-shelf-renderer,ytd-guide-entry-renderer a[title="Shorts"],' +
        'ytd-mini-guide-entry-renderer[aria-label="Shorts"]{display:none!important}';
    if (site === 'facebook' && reels.fb === true)
      return 'a[href^="/reel/"],a[href*="facebook.com/reel/"],a[href^="/reels"],a[href*="facebook.com/reels"]{display:none!important}';
    if (site === 'instagram' && reels.ig === true)
      return 'a[href^="/reels"],a[href^="/reel/"],a[href*="instagram.com/reel"]{display:none!important}';
    return '';
  }
  function applyReels() {
    var css = reelRules();
    if (!css) {
      if (reelStyle && reelStyle.parentNode) reelStyle.parentNode.removeChild(reelStyle);
      reelStyle = null;
      return;
    }
    if (!reelStyle) reelStyle = document.createElement('style');
    reelStyle.textContent = css;
    var parent = document.head || document.documentElement;
    if (parent && reelStyle.parentNode !== parent) parent.appendChild(reelStyle);
  }

  // YouTube's advertisements: its own skip button is pressed once it offers one.
  var skipTimer = 0;
  function applySkip() {
    var wanted = site === 'youtube' && !!(settings && settings.skipBtn === true);
    if (wanted && !skipTimer) {
      skipTimer = window.setInterval(guard(function () {
        var button = document.querySelector('.ytp-ad-skip-button,.ytp-ad-skip-button-modern,.ytp-skip-ad-button');
        if (button && typeof button.click === 'function') button.click();
      }), 1000);
    } else if (!wanted && skipTimer) {
      window.clearInterval(skipTimer);
      skipTimer = 0;
    }
  }

  function applyAll() {
    var media = document.querySelectorAll('audio,video');
    for (var i = 0; i < media.length; i++) {
      clampVolume(media[i]);
      if (videoBlocked() && isVideo(media[i]) && !media[i].paused) stopVideo(media[i]);
    }
    if (!videoBlocked()) removeBans();
    applyReels();
    applySkip();
    applyQuality(null);
  }

  var applySafely = guard(applyAll);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', applySafely, true);
  else applySafely();
  // The head may not exist yet at document start.
  if (reelRules()) document.addEventListener('readystatechange', guard(applyReels), true);
  if (site === 'youtube') document.addEventListener('yt-navigate-finish', applySafely, true);

  try {
    Object.defineProperty(window, token, {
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

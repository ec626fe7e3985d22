// Zibo, the start page's mascot: a small state machine over eleven pictures. Needs
// common.js loaded first.
//
//   var zibo = Zibo.create(parentElement, { messages: ["…"], greeting: "…" });
//
// He greets with a wave, blinks now and then, sits down after a while without input and
// falls asleep later; pointer movement or a key wakes him. Messages are said one after
// another in a speech bubble (the greeting only when there are none). A click on him
// cheers and moves to the next message. Texts are shown as plain text.
//
//   zibo.state()        { posture: "stand" | "sit" | "sleep", frame, message }
//   zibo.update(now)    re-evaluate the idle clock at time now (performance.now() scale)
//   zibo.wake()         what pointer movement does
//   zibo.destroy()      stop every timer and remove the element
(function () {
  'use strict';

  var FRAMES = ['idle', 'blink', 'wave', 'listen', 'cheer', 'point', 'sleep', 'sit', 'sit_blink', 'sit_listen', 'sit_wave'];
  var SIT_AFTER_MS = 45000;
  var SLEEP_AFTER_MS = 150000;
  var SAY_MS = 7000;
  var BETWEEN_MESSAGES_MS = 3500;
  var ROUND_PAUSE_MS = 30000;
  var MAX_MESSAGES = 50;
  var MAX_MESSAGE_LENGTH = 280;

  var CSS = [
    '.zibo{position:relative;display:flex;flex-direction:column;align-items:flex-end;pointer-events:none}',
    '.zibo__body{pointer-events:auto;cursor:pointer;width:148px;height:148px;border:0;padding:0;background:none;border-radius:50%}',
    '.zibo__img{width:148px;height:148px;display:block;user-select:none;-webkit-user-drag:none;animation:zibo-float 4s ease-in-out infinite}',
    '[dir=rtl] .zibo__img{transform:scaleX(-1)}',
    '.zibo--sleep .zibo__img{animation:none}',
    '.zibo__bubble{pointer-events:auto;position:relative;max-width:260px;margin-bottom:6px;padding:10px 14px;border-radius:16px;',
    'background:var(--card);color:var(--text);border:1px solid var(--border);box-shadow:var(--shadow);font-size:var(--fs);line-height:1.45;',
    'overflow-wrap:anywhere;white-space:pre-line;opacity:0;transform:translateY(6px) scale(.98);transition:opacity .2s,transform .2s}',
    '.zibo__bubble--on{opacity:1;transform:none}',
    '.zibo__bubble::after{content:"";position:absolute;bottom:-7px;inset-inline-end:54px;width:12px;height:12px;background:var(--card);',
    'border-inline-end:1px solid var(--border);border-bottom:1px solid var(--border);transform:rotate(45deg)}',
    '[dir=rtl] .zibo__bubble::after{transform:rotate(-45deg)}',
    '@keyframes zibo-float{0%,100%{translate:0 0}50%{translate:0 -4px}}'
  ].join('');

  function cleanMessages(list) {
    var out = [];
    (Array.isArray(list) ? list : []).forEach(function (m) {
      if (typeof m === 'string' && m.trim() !== '' && out.length < MAX_MESSAGES) out.push(m.slice(0, MAX_MESSAGE_LENGTH));
    });
    return out;
  }

  function create(parent, options) {
    var o = options && typeof options === 'object' ? options : {};
    window.Vandrel.addStyle('zibo-style', CSS);
    var messages = cleanMessages(o.messages);
    if (messages.length === 0 && typeof o.greeting === 'string' && o.greeting) messages = [o.greeting.slice(0, MAX_MESSAGE_LENGTH)];
    var repeat = cleanMessages(o.messages).length > 0;

    var root = document.createElement('div');
    root.className = 'zibo';
    var bubble = document.createElement('div');
    bubble.className = 'zibo__bubble';
    bubble.setAttribute('role', 'status');
    bubble.setAttribute('aria-live', 'polite');
    var body = document.createElement('button');
    body.type = 'button';
    body.className = 'zibo__body';
    if (typeof o.name === 'string') body.setAttribute('aria-label', o.name);
    var img = document.createElement('img');
    img.className = 'zibo__img';
    img.alt = '';
    img.width = 148;
    img.height = 148;
    img.draggable = false;
    img.src = 'zibo/wave.webp';
    body.appendChild(img);
    root.appendChild(bubble);
    root.appendChild(body);
    parent.appendChild(root);

    // Every frame is fetched once up front so a change of pose never waits on the loader.
    var cache = FRAMES.map(function (name) { var i = new Image(); i.src = 'zibo/' + name + '.webp'; return i; });

    var posture = 'stand';
    var action = 'wave';
    var said = -1;
    var speaking = false;
    var lastInput = performance.now();
    var timers = {};
    var alive = true;

    function later(name, ms, fn) {
      clearTimeout(timers[name]);
      timers[name] = setTimeout(function () { delete timers[name]; if (alive) fn(); }, ms);
    }

    function frame() {
      if (posture === 'sleep') return 'sleep';
      if (posture === 'sit') {
        if (action === 'blink' || action === 'wave' || action === 'listen') return 'sit_' + action;
        return 'sit';
      }
      return action || 'idle';
    }
    function paint() {
      var name = frame();
      var src = 'zibo/' + name + '.webp';
      if (img.getAttribute('src') !== src) img.setAttribute('src', src);
      root.className = 'zibo zibo--' + posture;
      root.dataset.frame = name;
    }
    function act(name, ms) {
      action = name;
      paint();
      later('act', ms, function () { action = speaking && posture === 'stand' ? 'point' : null; paint(); });
    }

    function scheduleBlink() {
      later('blink', 2500 + Math.random() * 3500, function () {
        if (posture !== 'sleep' && !action) act('blink', 170);
        scheduleBlink();
      });
    }

    function showBubble(text) {
      bubble.textContent = text;
      bubble.classList.add('zibo__bubble--on');
    }
    function hideBubble() {
      bubble.classList.remove('zibo__bubble--on');
    }
    function sayNext() {
      if (messages.length === 0 || posture === 'sleep') return;
      said = (said + 1) % messages.length;
      speaking = true;
      showBubble(messages[said]);
      if (!action) act(posture === 'sit' ? 'listen' : 'point', 1600);
      later('say', SAY_MS, function () {
        speaking = false;
        hideBubble();
        if (action === 'point' || action === 'listen') { action = null; paint(); }
        var last = said === messages.length - 1;
        if (last && !repeat) return;
        later('say', last ? ROUND_PAUSE_MS : BETWEEN_MESSAGES_MS, sayNext);
      });
    }

    function update(now) {
      var idle = now - lastInput;
      if (idle >= SLEEP_AFTER_MS && posture !== 'sleep') {
        posture = 'sleep';
        action = null;
        speaking = false;
        hideBubble();
        clearTimeout(timers.say);
        paint();
      } else if (idle >= SIT_AFTER_MS && posture === 'stand') {
        posture = 'sit';
        action = null;
        paint();
      }
    }

    function wake() {
      lastInput = performance.now();
      if (posture === 'stand') return;
      var wasAsleep = posture === 'sleep';
      posture = 'stand';
      act(wasAsleep ? 'cheer' : 'wave', 1200);
      if (wasAsleep) later('say', 1400, sayNext);
    }

    function onInput() { wake(); }
    document.addEventListener('pointermove', onInput, { passive: true });
    document.addEventListener('keydown', onInput);
    body.addEventListener('pointerenter', function () { if (posture !== 'sleep' && !action) act('listen', 1500); });
    body.addEventListener('click', function () {
      wake();
      act('cheer', 1100);
      clearTimeout(timers.say);
      sayNext();
    });
    bubble.addEventListener('click', hideBubble);

    var clock = setInterval(function () { if (alive) update(performance.now()); }, 1000);
    paint();
    later('act', 1800, function () { action = null; paint(); });
    later('say', 900, sayNext);
    scheduleBlink();

    return {
      element: root,
      state: function () {
        return { posture: posture, frame: frame(), message: bubble.classList.contains('zibo__bubble--on') ? bubble.textContent : '' };
      },
      update: update,
      wake: wake,
      frames: cache,
      destroy: function () {
        alive = false;
        clearInterval(clock);
        Object.keys(timers).forEach(function (k) { clearTimeout(timers[k]); });
        document.removeEventListener('pointermove', onInput);
        document.removeEventListener('keydown', onInput);
        root.remove();
      }
    };
  }

  window.Zibo = { create: create, FRAMES: FRAMES, SIT_AFTER_MS: SIT_AFTER_MS, SLEEP_AFTER_MS: SLEEP_AFTER_MS };
})();

// The start page's mascot.
window.Vandrel = window.Vandrel || {};
window.Vandrel.mascot = { frames: ['idle', 'blink', 'wave', 'listen', 'cheer', 'point', 'sleep', 'sit', 'sit_blink', 'sit_listen', 'sit_wave'] };

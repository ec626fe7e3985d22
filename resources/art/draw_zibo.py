#!/usr/bin/env python3
"""Writes the mascot's eleven SVG frames from one drawing, so every pose shares the
same body, colours and proportions. Run it after changing the drawing; the build turns
the SVG files beside it into WebP frames."""
import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'zibo')

INK = '#1B1E25'
RED = '#E11D2E'
CORAL = '#FF5A5F'
GLOW = '#7FE9FF'
SCREEN = '#12151B'


def defs():
    return f'''<defs>
  <linearGradient id="shell" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#FFFFFF"/><stop offset="1" stop-color="#C9CED8"/>
  </linearGradient>
  <linearGradient id="ruby" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="{CORAL}"/><stop offset="1" stop-color="{RED}"/>
  </linearGradient>
  <radialGradient id="halo">
    <stop offset="0" stop-color="{CORAL}" stop-opacity=".75"/><stop offset="1" stop-color="{CORAL}" stop-opacity="0"/>
  </radialGradient>
</defs>'''


def limb(x1, y1, x2, y2, hand=True):
    s = (f'<path d="M{x1} {y1} L{x2} {y2}" stroke="{INK}" stroke-width="17" stroke-linecap="round"/>'
         f'<path d="M{x1} {y1} L{x2} {y2}" stroke="url(#shell)" stroke-width="10" stroke-linecap="round"/>')
    if hand:
        s += f'<circle cx="{x2}" cy="{y2}" r="10" fill="url(#ruby)" stroke="{INK}" stroke-width="3.5"/>'
    return s


def eyes(kind, look=0):
    l, r = 110 + look, 146 + look
    if kind == 'open':
        return (f'<ellipse cx="{l}" cy="93" rx="8.5" ry="11.5" fill="{GLOW}"/>'
                f'<ellipse cx="{r}" cy="93" rx="8.5" ry="11.5" fill="{GLOW}"/>'
                f'<circle cx="{l + 3}" cy="88" r="3" fill="#FFFFFF"/><circle cx="{r + 3}" cy="88" r="3" fill="#FFFFFF"/>')
    if kind == 'up':
        return (f'<ellipse cx="{l}" cy="88" rx="9.5" ry="12.5" fill="{GLOW}"/>'
                f'<ellipse cx="{r}" cy="88" rx="9.5" ry="12.5" fill="{GLOW}"/>'
                f'<circle cx="{l + 2}" cy="82" r="3.5" fill="#FFFFFF"/><circle cx="{r + 2}" cy="82" r="3.5" fill="#FFFFFF"/>')
    if kind == 'closed':
        return (f'<path d="M{l - 9} 94 H{l + 9} M{r - 9} 94 H{r + 9}" stroke="{GLOW}" stroke-width="5" stroke-linecap="round"/>')
    if kind == 'happy':
        return (f'<path d="M{l - 10} 97 Q{l} 83 {l + 10} 97 M{r - 10} 97 Q{r} 83 {r + 10} 97" fill="none" '
                f'stroke="{GLOW}" stroke-width="5.5" stroke-linecap="round"/>')
    if kind == 'sleep':
        return (f'<path d="M{l - 9} 92 Q{l} 101 {l + 9} 92 M{r - 9} 92 Q{r} 101 {r + 9} 92" fill="none" '
                f'stroke="{GLOW}" stroke-opacity=".7" stroke-width="4.5" stroke-linecap="round"/>')
    raise ValueError(kind)


def mouth(kind):
    if kind == 'smile':
        return f'<path d="M119 109 Q128 116 137 109" fill="none" stroke="{GLOW}" stroke-width="4" stroke-linecap="round"/>'
    if kind == 'open':
        return f'<path d="M116 106 H140 Q139 120 128 120 Q117 120 116 106 Z" fill="{CORAL}" stroke="{GLOW}" stroke-width="3" stroke-linejoin="round"/>'
    if kind == 'o':
        return f'<ellipse cx="128" cy="111" rx="5" ry="5.5" fill="none" stroke="{GLOW}" stroke-width="3.5"/>'
    if kind == 'flat':
        return f'<path d="M121 111 H135" stroke="{GLOW}" stroke-opacity=".7" stroke-width="4" stroke-linecap="round"/>'
    raise ValueError(kind)


def head(eye, mouth_kind, look=0, tilt=0, lamp=True, waves=False):
    lamp_fill = 'url(#ruby)' if lamp else '#6E2A31'
    halo = '<circle cx="128" cy="22" r="19" fill="url(#halo)"/>' if lamp else ''
    wave = ''
    if waves:
        wave = (f'<path d="M206 76 Q214 92 206 108 M216 68 Q228 92 216 116" fill="none" stroke="{CORAL}" '
                f'stroke-width="4" stroke-linecap="round"/>')
    return f'''<g transform="rotate({tilt} 128 96)">
  <path d="M128 46 V28" stroke="{INK}" stroke-width="5" stroke-linecap="round"/>
  {halo}<circle cx="128" cy="22" r="9" fill="{lamp_fill}" stroke="{INK}" stroke-width="3.5"/>
  <circle cx="125" cy="19" r="2.6" fill="#FFFFFF" fill-opacity="{'.9' if lamp else '.35'}"/>
  <rect x="53" y="76" width="18" height="34" rx="8" fill="url(#ruby)" stroke="{INK}" stroke-width="3.5"/>
  <rect x="185" y="76" width="18" height="34" rx="8" fill="url(#ruby)" stroke="{INK}" stroke-width="3.5"/>
  <rect x="66" y="44" width="124" height="96" rx="36" fill="url(#shell)" stroke="{INK}" stroke-width="4.5"/>
  <path d="M86 56 Q100 50 118 50" stroke="#FFFFFF" stroke-width="5" stroke-linecap="round" fill="none"/>
  <rect x="80" y="62" width="96" height="62" rx="24" fill="{SCREEN}"/>
  <circle cx="92" cy="110" r="5" fill="{CORAL}" fill-opacity=".45"/><circle cx="164" cy="110" r="5" fill="{CORAL}" fill-opacity=".45"/>
  {eyes(eye, look)}{mouth(mouth_kind)}
</g>{wave}'''


def body(dy):
    return f'''<g transform="translate(0 {dy})">
  <rect x="88" y="138" width="80" height="70" rx="26" fill="url(#shell)" stroke="{INK}" stroke-width="4.5"/>
  <circle cx="128" cy="170" r="14" fill="url(#halo)"/>
  <circle cx="128" cy="170" r="8" fill="url(#ruby)" stroke="{INK}" stroke-width="3"/>
  <path d="M106 194 H150" stroke="#AEB4C0" stroke-width="3" stroke-linecap="round"/>
</g>'''


def standing_legs():
    return (limb(112, 206, 110, 230, hand=False) + limb(144, 206, 146, 230, hand=False) +
            f'<ellipse cx="106" cy="236" rx="15" ry="8" fill="url(#ruby)" stroke="{INK}" stroke-width="3.5"/>'
            f'<ellipse cx="150" cy="236" rx="15" ry="8" fill="url(#ruby)" stroke="{INK}" stroke-width="3.5"/>')


def sitting_legs():
    return (limb(110, 228, 92, 238, hand=False) + limb(146, 228, 164, 238, hand=False) +
            f'<ellipse cx="84" cy="236" rx="11" ry="14" fill="url(#ruby)" stroke="{INK}" stroke-width="3.5"/>'
            f'<ellipse cx="172" cy="236" rx="11" ry="14" fill="url(#ruby)" stroke="{INK}" stroke-width="3.5"/>')


def sparkle(x, y, size):
    s = size
    return (f'<path d="M{x} {y - s} Q{x} {y} {x + s} {y} Q{x} {y} {x} {y + s} Q{x} {y} {x - s} {y} Q{x} {y} {x} {y - s} Z" '
            f'fill="{CORAL}"/>')


def zed(x, y, size, opacity):
    return (f'<path d="M{x} {y} h{size} l{-size} {size * 1.2:.1f} h{size}" fill="none" stroke="{GLOW}" '
            f'stroke-opacity="{opacity}" stroke-width="{max(2.5, size / 5):.1f}" stroke-linecap="round" stroke-linejoin="round"/>')


def arms_for(pose, dy):
    sy = 154 + dy
    if pose == 'down':
        return limb(92, sy, 74, sy + 40) + limb(164, sy, 182, sy + 40)
    if pose == 'rest':
        return limb(92, sy, 80, sy + 34) + limb(164, sy, 176, sy + 34)
    if pose == 'wave':
        return (limb(92, sy, 74, sy + 40) + limb(164, sy, 204, sy - 44) +
                f'<path d="M222 {sy - 74} Q234 {sy - 58} 230 {sy - 40} M214 {sy - 86} Q242 {sy - 64} 238 {sy - 30}" '
                f'fill="none" stroke="{CORAL}" stroke-width="4" stroke-linecap="round"/>')
    if pose == 'cheer':
        return limb(92, sy, 58, sy - 46) + limb(164, sy, 198, sy - 46)
    if pose == 'point':
        return (limb(92, sy, 40, sy - 6) +
                f'<path d="M34 {sy - 6} H18" stroke="{INK}" stroke-width="9" stroke-linecap="round"/>'
                f'<path d="M34 {sy - 6} H18" stroke="url(#ruby)" stroke-width="4" stroke-linecap="round"/>' +
                limb(164, sy, 182, sy + 40))
    if pose == 'ear':
        return limb(92, sy, 74, sy + 40) + limb(164, sy, 196, sy - 40)
    raise ValueError(pose)


def frame(sitting, arms, eye, mouth_kind, look=0, tilt=0, lamp=True, waves=False, extra=''):
    dy = 26 if sitting else 0
    shadow = f'<ellipse cx="128" cy="{248}" rx="{66 if sitting else 54}" ry="6" fill="#000000" fill-opacity=".28"/>'
    legs = sitting_legs() if sitting else standing_legs()
    parts = [shadow, legs, body(dy), arms_for(arms, dy),
             f'<g transform="translate(0 {dy})">{head(eye, mouth_kind, look, tilt, lamp, waves)}</g>', extra]
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
            + defs() + '\n' + '\n'.join(parts) + '\n</svg>\n')


FRAMES = {
    'idle': frame(False, 'down', 'open', 'smile'),
    'blink': frame(False, 'down', 'closed', 'smile'),
    'wave': frame(False, 'wave', 'happy', 'open'),
    'listen': frame(False, 'ear', 'up', 'o', tilt=-7, waves=True),
    'cheer': frame(False, 'cheer', 'happy', 'open', extra=sparkle(36, 70, 10) + sparkle(222, 60, 8) + sparkle(212, 128, 6)),
    'point': frame(False, 'point', 'open', 'smile', look=-6),
    'sleep': frame(True, 'rest', 'sleep', 'flat', tilt=9, lamp=False,
                   extra=zed(176, 40, 14, .9) + zed(200, 18, 10, .7) + zed(218, 2, 7, .5)),
    'sit': frame(True, 'rest', 'open', 'smile'),
    'sit_blink': frame(True, 'rest', 'closed', 'smile'),
    'sit_listen': frame(True, 'ear', 'up', 'o', tilt=-7, waves=True),
    'sit_wave': frame(True, 'wave', 'happy', 'open'),
}

if __name__ == '__main__':
    os.makedirs(OUT, exist_ok=True)
    for name, svg in FRAMES.items():
        with open(os.path.join(OUT, name + '.svg'), 'w') as f:
            f.write(svg)

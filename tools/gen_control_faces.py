#!/usr/bin/env python3
"""Writes the SVG drawings of the buttons' and the page control's faces into
resources/skins/styles/<style>/ControlStyle/. Run it after changing a colour below; the
drawings it writes are kept in the repository like the other skin sources.
"""
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'skins',
                    'styles')

# Per style: face fill and border by state, the glyph colour, the accent and the plates.
STYLES = {
    'light': {
        'face': {'Normal': ('#FFFFFF', '#C5CCD6'), 'Hover': ('#F3F6FA', '#A9B3C1'),
                 'Down': ('#E3E8EF', '#8E99A8'), 'Focused': ('#FFFFFF', '#2563EB'),
                 'Disabled': ('#F5F7FA', '#E3E7ED'), 'HoverNormal': ('#FFFFFF', '#A9B3C1')},
        'separator': '#C5CCD6',
        'glyph': '#3A4150', 'muted': '#8A93A3', 'accent': '#2563EB',
        'plate_hover': ('#3A4150', 0.08), 'plate_down': ('#3A4150', 0.16),
        'focus_fill': ('#2563EB', 0.06),
        'tab': {'Normal': ('#3A4150', 0.04), 'Hover': ('#3A4150', 0.08),
                'Down': ('#2563EB', 0.16)},
        'head': ('#3A4150', 0.04),
        'close_hover': '#E5484D', 'close_down': '#C93A3F',
    },
    'dark': {
        'face': {'Normal': ('#2A2E37', '#414856'), 'Hover': ('#323744', '#566071'),
                 'Down': ('#3B4250', '#6B7587'), 'Focused': ('#2A2E37', '#5B8DEF'),
                 'Disabled': ('#1F2229', '#2C3039'), 'HoverNormal': ('#2A2E37', '#566071')},
        'separator': '#414856',
        'glyph': '#D5D9E0', 'muted': '#8A93A3', 'accent': '#5B8DEF',
        'plate_hover': ('#FFFFFF', 0.10), 'plate_down': ('#FFFFFF', 0.18),
        'focus_fill': ('#5B8DEF', 0.10),
        'tab': {'Normal': ('#FFFFFF', 0.04), 'Hover': ('#FFFFFF', 0.09),
                'Down': ('#5B8DEF', 0.30)},
        'head': ('#FFFFFF', 0.04),
        'close_hover': '#E5484D', 'close_down': '#C93A3F',
    },
}


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}</svg>\n')


def rounded(width, height, fill, stroke=None, radius=4, opacity=1.0, inset=0.0):
    x = 0.5 + inset if stroke else inset
    w = width - 2 * x
    h = height - 2 * x
    line = f' stroke="{stroke}" stroke-width="1"' if stroke else ''
    return (f'  <rect x="{x}" y="{x}" width="{w}" height="{h}" rx="{radius}" fill="{fill}" '
            f'fill-opacity="{opacity}"{line}/>\n')


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as out:
        out.write(text)


def push_buttons(folder, s):
    for kind in ('Button', 'BitBtn'):
        for state in ('Normal', 'Hover', 'Down', 'Focused', 'Disabled'):
            fill, stroke = s['face'][state]
            body = rounded(24, 24, fill, stroke)
            if state == 'Focused':
                body += rounded(24, 24, s['focus_fill'][0], None, 3, s['focus_fill'][1], 1.5)
            write(os.path.join(folder, kind, '0', state + '.svg'), svg(24, 24, body))
    # Tool bar buttons are flat: a plate shows only under the mouse or the focus.
    flat = {'Normal': '', 'Disabled': '',
            'Hover': rounded(24, 24, s['plate_hover'][0], None, 4, s['plate_hover'][1]),
            'Down': rounded(24, 24, s['plate_down'][0], None, 4, s['plate_down'][1]),
            'Focused': rounded(24, 24, 'none', s['accent'], 4)}
    for state, body in flat.items():
        write(os.path.join(folder, 'SpeedButton', '0', state + '.svg'), svg(24, 24, body))


def drop_down_button(folder, s):
    width, part = 36, 13
    for state in ('Normal', 'HoverNormal', 'Hover', 'Down', 'Focused', 'Disabled'):
        fill, stroke = s['face'][state]
        body = rounded(width, 24, fill, stroke)
        x = width - part + 0.5
        body += (f'  <line x1="{x}" y1="5" x2="{x}" y2="19" stroke="{s["separator"]}" '
                 f'stroke-width="1"/>\n')
        write(os.path.join(folder, 'DropDownButton', '0', state + '.svg'),
              svg(width, 24, body))
    arrow = (f'  <path d="M1.5 1.5 L4.5 4.5 L7.5 1.5" fill="none" stroke="{s["glyph"]}" '
             f'stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>\n')
    write(os.path.join(folder, 'DropDownButton', '0', 'Arrow.svg'), svg(9, 6, arrow))


def glyph(kind, colour, opacity=1.0):
    stroke = (f'fill="none" stroke="{colour}" stroke-opacity="{opacity}" stroke-width="1.5" '
              f'stroke-linecap="round" stroke-linejoin="round"')
    paths = {
        'close': 'M10 10 L18 18 M18 10 L10 18',
        'attach': 'M14 9 L14 19 M9 14 L19 14',
        'left': 'M16 9 L11 14 L16 19', 'right': 'M12 9 L17 14 L12 19',
        'up': 'M9 16 L14 11 L19 16', 'down': 'M9 12 L14 17 L19 12',
    }
    if kind == 'custom':
        return ''.join(f'  <circle cx="{cx}" cy="14" r="1.5" fill="{colour}" '
                       f'fill-opacity="{opacity}"/>\n' for cx in (9, 14, 19))
    return f'  <path d="{paths[kind]}" {stroke}/>\n'


def head_button(s, kind, state, hot_colour=None):
    plate = ''
    colour = s['glyph']
    if state == 'Hover':
        if hot_colour:
            plate = rounded(28, 28, hot_colour, None, 4, 1.0, 4)
            colour = '#FFFFFF'
        else:
            plate = rounded(28, 28, s['plate_hover'][0], None, 4, s['plate_hover'][1], 4)
    elif state == 'Down':
        if hot_colour:
            plate = rounded(28, 28, s['close_down'], None, 4, 1.0, 4)
            colour = '#FFFFFF'
        else:
            plate = rounded(28, 28, s['plate_down'][0], None, 4, s['plate_down'][1], 4)
    if state == 'Disabled':
        return svg(28, 28, glyph(kind, s['muted'], 0.45))
    return svg(28, 28, plate + glyph(kind, colour))


def page_control(folder, s):
    for group, (up, down) in (('Horizontal', ('left', 'right')), ('Vertical', ('up', 'down'))):
        base = os.path.join(folder, 'PageControl', '0', group)
        head = s['head']
        write(os.path.join(base, 'TabBackGround.svg'),
              svg(24, 24, rounded(24, 24, head[0], None, 6, head[1])))
        write(os.path.join(base, 'TabSheetBackground.svg'),
              svg(16, 16, rounded(16, 16, head[0], None, 0, 0)))
        for state in ('Normal', 'Hover', 'Down'):
            fill, opacity = s['tab'][state]
            write(os.path.join(base, f'TabBtnImg_{state}.svg'),
                  svg(16, 16, rounded(16, 16, fill, None, 4, opacity, 1)))
            write(os.path.join(base, f'AttachButton_{state}.svg'), head_button(s, 'attach', state))
            write(os.path.join(base, f'CustomButton_{state}.svg'), head_button(s, 'custom', state))
            write(os.path.join(base, f'CloseButton_{state}.svg'),
                  head_button(s, 'close', state, s['close_hover']))
        for state in ('Normal', 'Hover', 'Down', 'Disabled'):
            write(os.path.join(base, f'PageUpButton_{state}.svg'), head_button(s, up, state))
            write(os.path.join(base, f'PageDownButton_{state}.svg'), head_button(s, down, state))


def main():
    for name, style in STYLES.items():
        folder = os.path.join(ROOT, name, 'ControlStyle')
        push_buttons(folder, style)
        drop_down_button(folder, style)
        page_control(folder, style)
    return 0


if __name__ == '__main__':
    sys.exit(main())

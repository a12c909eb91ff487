#!/usr/bin/env python3
"""Writes the onboarding pictures as SVG into Installer/App/Resources/Images.

App icons ("App0" ... "App12", and the store's "QuorixIcon") share one style: a rounded
square with a diagonal two-colour gradient, a soft highlight along the top, and a white
geometric glyph. "App0" is Tidewell Vavorav's icon (a tide under a rising sun). Category
pictures ("Category1" ... "Category8") are pictograms on a round tinted ground.

Run it from anywhere; it rewrites every picture it makes.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "App", "Resources", "Images"))

WHITE = "#ffffff"


def icon(name, top, bottom, glyph):
    """A 128-point app icon: gradient tile, highlight, glyph drawn in white."""
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="{top}"/>
      <stop offset="1" stop-color="{bottom}"/>
    </linearGradient>
    <linearGradient id="gloss" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.3"/>
      <stop offset="0.75" stop-color="#ffffff" stop-opacity="0"/>
    </linearGradient>
  </defs>
  <rect x="4" y="4" width="120" height="120" rx="28" fill="url(#tile)"/>
  <path d="M32 4h64a28 28 0 0 1 28 28v14c-20 8-100 8-120 0v-14a28 28 0 0 1 28-28z" fill="url(#gloss)"/>
  <g fill="{WHITE}" stroke="{WHITE}" stroke-linecap="round" stroke-linejoin="round">
{glyph}
  </g>
</svg>
"""


def category(name, ground, ink, accent, glyph):
    """A 160-point category pictogram on a round tinted ground."""
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160">
  <defs>
    <radialGradient id="ground" cx="0.35" cy="0.3" r="0.8">
      <stop offset="0" stop-color="#ffffff"/>
      <stop offset="1" stop-color="{ground}"/>
    </radialGradient>
  </defs>
  <circle cx="80" cy="80" r="76" fill="url(#ground)"/>
  <circle cx="80" cy="80" r="75" fill="none" stroke="{ink}" stroke-opacity="0.15" stroke-width="2"/>
  <g stroke-linecap="round" stroke-linejoin="round" transform="translate(80 80) scale(1.3) translate(-80 -80)">
{glyph.replace("INK", ink).replace("ACCENT", accent)}
  </g>
</svg>
"""


def star(cx, cy, outer, inner, points=5):
    corners = []
    for i in range(points * 2):
        radius = outer if i % 2 == 0 else inner
        angle = -math.pi / 2 + i * math.pi / points
        corners.append(f"{cx + radius * math.cos(angle):.1f},{cy + radius * math.sin(angle):.1f}")
    return " ".join(corners)


def polygon(cx, cy, radius, sides, rotation=0.0):
    corners = []
    for i in range(sides):
        angle = rotation + i * 2 * math.pi / sides
        corners.append(f"{cx + radius * math.cos(angle):.1f},{cy + radius * math.sin(angle):.1f}")
    return " ".join(corners)


ICONS = {
    # Tidewell Vavorav: a sun rising over two waves.
    "App0": ("#18c0c9", "#1446a8", """
    <circle cx="64" cy="50" r="17" stroke="none"/>
    <path d="M22 78c10-9 20-9 30 0s20 9 30 0 20-9 30 0" fill="none" stroke-width="9"/>
    <path d="M22 98c10-9 20-9 30 0s20 9 30 0 20-9 30 0" fill="none" stroke-width="9" opacity="0.75"/>"""),
    # Writing: a pencil across the tile.
    "App1": ("#ff9a4d", "#e83e8c", """
    <path d="M38 90l44-44 12 12-44 44-16 4z" stroke="none"/>
    <path d="M86 42l6-6a6 6 0 0 1 8 0l4 4a6 6 0 0 1 0 8l-6 6z" stroke="none" opacity="0.8"/>"""),
    # Numbers: three rising bars.
    "App2": ("#5ad27a", "#178a55", """
    <rect x="32" y="70" width="16" height="28" rx="5" stroke="none"/>
    <rect x="56" y="52" width="16" height="46" rx="5" stroke="none"/>
    <rect x="80" y="32" width="16" height="66" rx="5" stroke="none"/>"""),
    # Photos: a lens.
    "App3": ("#a872ff", "#5b2bc4", """
    <circle cx="64" cy="64" r="32" fill="none" stroke-width="10"/>
    <circle cx="64" cy="64" r="12" stroke="none"/>"""),
    # Video: a play triangle in a ring.
    "App4": ("#ff6b6b", "#c0262d", """
    <circle cx="64" cy="64" r="34" fill="none" stroke-width="7"/>
    <path d="M56 46l24 18-24 18z" stroke-width="4"/>"""),
    # Favourites: a star.
    "App5": ("#ffd54a", "#f08a00", f"""
    <polygon points="{star(64, 66, 38, 16)}" stroke-width="4"/>"""),
    # Messages: a speech bubble with three dots.
    "App6": ("#4fd6f0", "#137fb8", """
    <path d="M30 40a10 10 0 0 1 10-10h48a10 10 0 0 1 10 10v34a10 10 0 0 1-10 10H58l-18 14v-14a10 10 0 0 1-10-10z" stroke="none"/>
    <circle cx="48" cy="57" r="5" fill="#137fb8" stroke="none"/>
    <circle cx="64" cy="57" r="5" fill="#137fb8" stroke="none"/>
    <circle cx="80" cy="57" r="5" fill="#137fb8" stroke="none"/>"""),
    # Planning: a calendar page.
    "App7": ("#7b8cff", "#3a3fb5", """
    <rect x="30" y="36" width="68" height="60" rx="10" fill="none" stroke-width="7"/>
    <path d="M30 54h68" fill="none" stroke-width="7"/>
    <path d="M46 28v14M82 28v14" fill="none" stroke-width="7"/>
    <rect x="44" y="66" width="12" height="10" rx="2" stroke="none"/>
    <rect x="62" y="66" width="12" height="10" rx="2" stroke="none"/>
    <rect x="44" y="80" width="12" height="8" rx="2" stroke="none" opacity="0.7"/>"""),
    # Tasks: a tick in a circle.
    "App8": ("#b8e04a", "#3e9a2a", """
    <circle cx="64" cy="64" r="34" fill="none" stroke-width="8"/>
    <path d="M47 65l12 12 23-25" fill="none" stroke-width="9"/>"""),
    # Music: a note.
    "App9": ("#ff7ad9", "#a2199a", """
    <circle cx="50" cy="86" r="13" stroke="none"/>
    <path d="M61 86V36l26 8v14l-26-8" fill="none" stroke-width="8"/>"""),
    # Design: three stacked layers.
    "App10": ("#8fa6c8", "#3d5478", """
    <path d="M64 34l34 16-34 16-34-16z" stroke-width="4"/>
    <path d="M30 64l34 16 34-16" fill="none" stroke-width="7" opacity="0.85"/>
    <path d="M30 80l34 16 34-16" fill="none" stroke-width="7" opacity="0.65"/>"""),
    # Maps: a compass.
    "App11": ("#3fd1b0", "#0e7c73", """
    <circle cx="64" cy="64" r="34" fill="none" stroke-width="6"/>
    <path d="M64 36l9 28-9 28-9-28z" stroke="none"/>
    <circle cx="64" cy="64" r="5" fill="#0e7c73" stroke="none"/>"""),
    # Tools: a hexagon nut.
    "App12": ("#ff9f80", "#d3452b", f"""
    <polygon points="{polygon(64, 64, 36, 6, math.pi / 6)}" stroke-width="4"/>
    <circle cx="64" cy="64" r="13" fill="#d3452b" stroke="none"/>"""),
    # The store: a Q of a ring and a tail, over the store's blues.
    "QuorixIcon": ("#71b8ff", "#027cff", """
    <circle cx="60" cy="60" r="28" fill="none" stroke-width="12"/>
    <path d="M76 76l20 20" fill="none" stroke-width="13"/>
    <circle cx="60" cy="60" r="6" stroke="none" opacity="0.8"/>"""),
}

CATEGORIES = {
    # Writing: a page with lines.
    "Category1": ("#ffe1cc", "#e0663a", "#ffb38a", """
    <path d="M52 36h42l14 14v74H52z" fill="#ffffff" stroke="INK" stroke-width="5"/>
    <path d="M94 36v14h14" fill="ACCENT" stroke="INK" stroke-width="5"/>
    <path d="M64 70h32M64 84h32M64 98h22" fill="none" stroke="INK" stroke-width="5"/>"""),
    # Design: shapes.
    "Category2": ("#e8dcff", "#6b3fd4", "#c3a6ff", """
    <circle cx="62" cy="64" r="20" fill="ACCENT" stroke="INK" stroke-width="5"/>
    <rect x="78" y="72" width="36" height="36" rx="6" fill="#ffffff" stroke="INK" stroke-width="5"/>
    <path d="M44 120l20-34 20 34z" fill="INK" stroke="INK" stroke-width="5"/>"""),
    # Finance: a stack of coins.
    "Category3": ("#fff1c2", "#c98a00", "#ffd65c", """
    <ellipse cx="80" cy="108" rx="30" ry="10" fill="ACCENT" stroke="INK" stroke-width="5"/>
    <path d="M50 108v-14M110 108v-14" stroke="INK" stroke-width="5"/>
    <ellipse cx="80" cy="92" rx="30" ry="10" fill="ACCENT" stroke="INK" stroke-width="5"/>
    <path d="M50 92v-14M110 92v-14" stroke="INK" stroke-width="5"/>
    <ellipse cx="80" cy="76" rx="30" ry="10" fill="#ffffff" stroke="INK" stroke-width="5"/>
    <path d="M72 58l8-14 8 14" fill="none" stroke="INK" stroke-width="5"/>"""),
    # Study: an open book.
    "Category4": ("#d4ecff", "#1f6fd1", "#8cc4ff", """
    <path d="M80 56c-10-8-26-10-40-8v60c14-2 30 0 40 8z" fill="#ffffff" stroke="INK" stroke-width="5"/>
    <path d="M80 56c10-8 26-10 40-8v60c-14-2-30 0-40 8z" fill="ACCENT" stroke="INK" stroke-width="5"/>
    <path d="M50 70c8-1 14 0 20 3M50 84c8-1 14 0 20 3" fill="none" stroke="INK" stroke-width="4"/>"""),
    # Photo: a mountain under a sun, framed.
    "Category5": ("#d6f5e3", "#1d8a57", "#7fd9a8", """
    <rect x="38" y="46" width="84" height="68" rx="10" fill="#ffffff" stroke="INK" stroke-width="5"/>
    <circle cx="100" cy="66" r="9" fill="ACCENT" stroke="INK" stroke-width="4"/>
    <path d="M44 108l26-32 18 20 10-10 20 22z" fill="INK" stroke="INK" stroke-width="4"/>"""),
    # Music: two notes.
    "Category6": ("#ffd9f1", "#b21d8a", "#ff8fd6", """
    <path d="M66 104V54l42-10v50" fill="none" stroke="INK" stroke-width="6"/>
    <path d="M66 66l42-10" fill="none" stroke="INK" stroke-width="6"/>
    <ellipse cx="56" cy="106" rx="12" ry="9" fill="ACCENT" stroke="INK" stroke-width="5"/>
    <ellipse cx="98" cy="96" rx="12" ry="9" fill="ACCENT" stroke="INK" stroke-width="5"/>"""),
    # Productivity: a checklist.
    "Category7": ("#e2f7c8", "#4b8a12", "#b6e57a", """
    <rect x="46" y="40" width="68" height="84" rx="10" fill="#ffffff" stroke="INK" stroke-width="5"/>
    <path d="M58 62l6 6 10-12M58 86l6 6 10-12" fill="none" stroke="INK" stroke-width="5"/>
    <path d="M82 64h20M82 88h20M60 108h42" fill="none" stroke="ACCENT" stroke-width="6"/>"""),
    # Games: a controller.
    "Category8": ("#ffe0dc", "#cf3a2a", "#ff9d91", """
    <path d="M50 62h60a20 20 0 0 1 20 22l-4 18a10 10 0 0 1-17 5l-11-11H62l-11 11a10 10 0 0 1-17-5l-4-18a20 20 0 0 1 20-22z" fill="ACCENT" stroke="INK" stroke-width="5"/>
    <path d="M56 74v16M48 82h16" fill="none" stroke="INK" stroke-width="5"/>
    <circle cx="100" cy="76" r="5" fill="INK" stroke="none"/>
    <circle cx="110" cy="88" r="5" fill="INK" stroke="none"/>"""),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    written = []
    for name, (top, bottom, glyph) in ICONS.items():
        written.append((name, icon(name, top, bottom, glyph)))
    for name, (ground, ink, accent, glyph) in CATEGORIES.items():
        written.append((name, category(name, ground, ink, accent, glyph)))
    for name, text in written:
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as out:
            out.write(text)
    print(f"wrote {len(written)} pictures to {OUT}", file=sys.stderr)


if __name__ == "__main__":
    main()

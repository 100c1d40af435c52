#!/usr/bin/env python3
"""Renders the launcher's built-in artwork into res/.

Everything is drawn from signed distance fields and seeded noise, so the same
packages give the same pixels on every run. Usage: render.py OUTPUT_DIR
"""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

RNG_SEED = 1407

# Launcher palette (RGB, 0..1).
FOOTER = np.array([0x12, 0x10, 0x0F]) / 255.0
GOLD = np.array([0xF2, 0xD4, 0x8A]) / 255.0
GOLD_DARK = np.array([0x6B, 0x5A, 0x2E]) / 255.0

SERIF_BOLD = [
    "/usr/share/fonts/opentype/urw-base35/P052-Bold.otf",
    "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
]


# ---------------------------------------------------------------- helpers

def grid(width, height):
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)
    return xs + 0.5, ys + 0.5


def coverage(distance, softness=1.0):
    """Anti-aliased inside mask from a signed distance (negative inside)."""
    return np.clip(0.5 - distance / softness, 0.0, 1.0)


def sd_round_rect(xs, ys, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    hx, hy = (right - left) / 2.0 - radius, (bottom - top) / 2.0 - radius
    qx, qy = np.abs(xs - cx) - hx, np.abs(ys - cy) - hy
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    inside = np.minimum(np.maximum(qx, qy), 0.0)
    return outside + inside - radius


def sd_circle(xs, ys, cx, cy, radius):
    return np.hypot(xs - cx, ys - cy) - radius


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def lerp(a, b, t):
    t = np.asarray(t)[..., None] if np.ndim(t) else t
    return a + (b - a) * t


def value_noise(width, height, cell, rng):
    """Smooth value noise with a lattice of `cell` pixels."""
    gw, gh = int(width / cell) + 3, int(height / cell) + 3
    lattice = rng.random((gh, gw))
    xs, ys = grid(width, height)
    fx, fy = xs / cell, ys / cell
    ix, iy = fx.astype(int), fy.astype(int)
    tx, ty = fx - ix, fy - iy
    tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
    a, b = lattice[iy, ix], lattice[iy, ix + 1]
    c, d = lattice[iy + 1, ix], lattice[iy + 1, ix + 1]
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty


def fbm(width, height, cell, octaves, rng):
    total, amplitude, norm = np.zeros((height, width)), 1.0, 0.0
    for _ in range(octaves):
        total += amplitude * value_noise(width, height, cell, rng)
        norm += amplitude
        amplitude *= 0.5
        cell = max(cell / 2.0, 1.0)
    return total / norm


def ridge(width, base, amplitude, cell, octaves, rng, sharp=0.0):
    """A one-dimensional ridge line: base height plus fractal displacement."""
    xs = np.arange(width) + 0.5
    line, amp, c = np.zeros(width), amplitude, cell
    for _ in range(octaves):
        knots = rng.random(int(width / c) + 3) * 2.0 - 1.0
        f = xs / c
        i = f.astype(int)
        t = f - i
        t = t * t * (3 - 2 * t)
        seg = knots[i] + (knots[i + 1] - knots[i]) * t
        if sharp:
            seg = (1.0 - sharp) * seg + sharp * (1.0 - 2.0 * np.abs(seg))
        line += amp * seg
        amp *= 0.5
        c = max(c / 2.0, 2.0)
    return base + line


def over(dst_rgb, dst_a, src_rgb, src_a):
    """Porter-Duff source-over on straight-alpha float layers."""
    src_a = np.clip(src_a, 0.0, 1.0)[..., None]
    da = dst_a[..., None]
    out_a = src_a + da * (1.0 - src_a)
    safe = np.where(out_a > 1e-6, out_a, 1.0)
    out_rgb = (src_rgb * src_a + dst_rgb * da * (1.0 - src_a)) / safe
    return out_rgb, out_a[..., 0]


def paint(rgb, mask, color):
    """Paints an opaque colour (or per-pixel colours) through a 0..1 mask."""
    m = np.clip(mask, 0.0, 1.0)[..., None]
    return rgb * (1.0 - m) + np.asarray(color) * m


def blur(array, radius):
    img = Image.fromarray(np.clip(array * 255.0, 0, 255).astype(np.uint8), "L")
    return np.asarray(img.filter(ImageFilter.GaussianBlur(radius)), dtype=np.float64) / 255.0


def text_mask(width, height, text, size, center, tracking=0.0):
    """Anti-aliased text coverage, drawn letter by letter for letter-spacing."""
    font = None
    for path in SERIF_BOLD:
        if os.path.exists(path):
            font = ImageFont.truetype(path, size)
            break
    if font is None:
        raise SystemExit("no serif bold font found: install fonts-urw-base35 or fonts-dejavu-core")
    scale = 4  # draw large, then reduce: smoother edges than the hinted size
    big = Image.new("L", (width * scale, height * scale), 0)
    draw = ImageDraw.Draw(big)
    big_font = font.font_variant(size=size * scale)
    advances = [big_font.getlength(ch) for ch in text]
    total = sum(advances) + tracking * scale * (len(text) - 1)
    x = center[0] * scale - total / 2.0
    top, bottom = big_font.getbbox("H")[1], big_font.getbbox("H")[3]
    y = center[1] * scale - (top + bottom) / 2.0
    for ch, adv in zip(text, advances):
        draw.text((x, y), ch, font=big_font, fill=255)
        x += adv + tracking * scale
    small = big.resize((width, height), Image.LANCZOS)
    return np.asarray(small, dtype=np.float64) / 255.0


def save_rgba(path, rgb, alpha):
    data = np.dstack([np.clip(rgb, 0, 1), np.clip(alpha, 0, 1)[..., None]])
    Image.fromarray(np.round(data * 255.0).astype(np.uint8), "RGBA").save(path, optimize=True)


def gold_metal(ys, top, bottom, shine=1.0):
    """Brushed gold: bright band near the top, darker toward the bottom."""
    t = np.clip((ys - top) / max(bottom - top, 1.0), 0.0, 1.0)
    light = np.array([1.00, 0.93, 0.70])
    mid = np.array([0.86, 0.66, 0.32])
    dark = np.array([0.42, 0.28, 0.10])
    band = np.exp(-((t - 0.28) / 0.16) ** 2) * shine
    base = lerp(mid, dark, smoothstep(0.25, 1.0, t))
    return lerp(base, light, band * 0.85)


# ---------------------------------------------------------------- header

def render_header(path):
    width, height = 1400, 622
    rng = np.random.default_rng(RNG_SEED)
    xs, ys = grid(width, height)
    v = ys / height

    # Dusk sky: night indigo above, violet, then an ember glow at the horizon.
    stops = [(0.00, (0.035, 0.040, 0.105)), (0.22, (0.090, 0.070, 0.190)),
             (0.42, (0.300, 0.150, 0.270)), (0.55, (0.720, 0.360, 0.260)),
             (0.63, (0.960, 0.620, 0.330)), (1.00, (0.960, 0.620, 0.330))]
    sky = np.zeros((height, width, 3))
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        t = np.clip((v - p0) / (p1 - p0), 0.0, 1.0)
        inside = (v >= p0) & (v <= p1)
        sky[inside] = lerp(np.array(c0), np.array(c1), t)[inside]

    # The low sun behind the far range, right of centre.
    sun_x, sun_y = 1010.0, 372.0
    d = np.hypot((xs - sun_x) / 1.6, ys - sun_y)
    sky += np.array([1.0, 0.62, 0.30])[None, None] * (np.exp(-d / 120.0) * 0.55)[..., None]
    sky += np.array([1.0, 0.85, 0.55])[None, None] * (np.exp(-d / 28.0) * 0.9)[..., None]

    # Stars, fading out toward the bright horizon.
    stars = np.zeros((height, width))
    count = 420
    sx, sy = rng.random(count) * width, (rng.random(count) ** 1.6) * height * 0.42
    brightness = rng.random(count) ** 3
    for x, y, b in zip(sx, sy, brightness):
        stars[int(y), int(x)] = 0.35 + 0.65 * b
    stars = np.maximum(stars, blur(stars, 1.2) * 2.5)
    sky += (stars * (1.0 - smoothstep(0.05, 0.40, v)))[..., None] * np.array([0.95, 0.95, 1.0])

    # Thin clouds lit from below by the sun.
    cloud_noise = fbm(width, height, 180.0, 5, rng)
    stretch = np.exp(-((v - 0.33) / 0.09) ** 2) * 0.85 + np.exp(-((v - 0.47) / 0.05) ** 2) * 0.6
    clouds = smoothstep(0.50, 0.78, cloud_noise) * stretch
    lit = np.exp(-np.hypot((xs - sun_x) / 3.0, ys - sun_y) / 260.0)
    cloud_col = lerp(np.array([0.24, 0.13, 0.22]), np.array([1.0, 0.58, 0.42]), np.clip(lit * 1.4, 0, 1))
    sky = paint(sky, clouds * 0.75, cloud_col)

    image = sky

    # Mountain ranges, far to near: hazier and lighter far away, rim-lit near the sun.
    ranges = [
        # base, amplitude, cell, colour, haze
        (392.0, 70.0, 260.0, (0.46, 0.26, 0.34), 0.55),
        (430.0, 85.0, 210.0, (0.26, 0.14, 0.20), 0.35),
        (478.0, 80.0, 170.0, (0.13, 0.08, 0.11), 0.18),
    ]
    for index, (base, amp, cell, colour, haze) in enumerate(ranges):
        line = ridge(width, base, amp, cell, 6, rng, sharp=0.55)
        top = line[None, :]
        inside = coverage(top - ys)
        depth = np.clip((ys - top) / 160.0, 0.0, 1.0)
        col = lerp(np.array(colour), np.array(colour) * 0.55, depth)
        # Mist settles at the foot of every range.
        col = lerp(col, np.array([0.80, 0.50, 0.42]), haze * np.exp(-np.clip(ys - top, 0, None) / 30.0) * 0.5)
        glow = np.exp(-np.abs(xs - sun_x) / (220.0 + 90.0 * index)) * np.exp(-np.clip(ys - top, 0, None) / 3.0)
        col = col + np.array([1.0, 0.66, 0.35]) * (glow * (0.55 - 0.12 * index))[..., None]
        image = paint(image, inside, col)
        fog = np.exp(-((ys - (base + amp * 0.6)) / 26.0) ** 2) * (0.16 - 0.04 * index)
        image = paint(image, fog * (0.7 + 0.6 * fbm(width, height, 140.0, 3, rng)), np.array([0.85, 0.55, 0.48]))

    # The keep of Varnholt on its crag, with lamplit windows.
    hill = ridge(width, 505.0, 30.0, 240.0, 4, rng) - 95.0 * np.exp(-((np.arange(width) - 1130.0) / 170.0) ** 2)
    castle = coverage(hill[None, :] - ys)
    shapes = [
        (1060, 360, 1200, 470, 0),  # curtain wall
        (1050, 330, 1082, 470, 0),  # west tower
        (1178, 318, 1214, 470, 0),  # east tower
        (1105, 268, 1150, 470, 0),  # keep
        (1119, 240, 1136, 280, 0),  # keep turret
    ]
    for left, top, right, bottom, _ in shapes:
        castle = np.maximum(castle, coverage(sd_round_rect(xs, ys, left, top, right, bottom, 1.0)))
    # Crenellations along the wall and towers.
    for left, right, top in [(1060, 1200, 360), (1050, 1082, 330), (1178, 1214, 318), (1105, 1150, 268)]:
        x = left + 1
        while x + 5 <= right:
            castle = np.maximum(castle, coverage(sd_round_rect(xs, ys, x, top - 7, x + 5, top + 1, 0.5)))
            x += 10
    # Conical roofs.
    for cx, base_y, half, tip in [(1066, 330, 20, 292), (1196, 318, 22, 276), (1127.5, 240, 13, 206)]:
        t = np.clip((ys - tip) / (base_y - tip), 0.0, 1.0)
        roof = coverage(np.abs(xs - cx) - half * t) * (ys >= tip) * (ys <= base_y + 1)
        castle = np.maximum(castle, roof)
    castle_col = np.array([0.07, 0.045, 0.06])
    image = paint(image, castle, castle_col)
    # Rim light on the sun-facing edges.
    rim = np.clip(castle - np.roll(castle, -2, axis=1), 0, 1) * np.exp(-np.abs(xs - sun_x) / 300.0)
    image = paint(image, rim * 0.5, np.array([0.95, 0.55, 0.30]))
    windows = np.zeros((height, width))
    for wx, wy in [(1120, 300), (1133, 300), (1126, 330), (1062, 350), (1192, 345), (1140, 380), (1085, 385)]:
        windows = np.maximum(windows, coverage(sd_round_rect(xs, ys, wx, wy, wx + 3.5, wy + 6.5, 1.2)))
    image = paint(image, windows, np.array([1.0, 0.78, 0.40]))
    image += np.array([1.0, 0.6, 0.25])[None, None] * (blur(windows, 4.0) * 0.6)[..., None]

    # Near foreground: dark rolling land with a few pines.
    fore = ridge(width, 540.0, 30.0, 300.0, 5, rng)
    ground = coverage(fore[None, :] - ys)
    for _ in range(26):
        px = rng.random() * width
        if 980 < px < 1260:
            continue
        base_y = fore[min(int(px), width - 1)] + 4
        tall = 40.0 + rng.random() * 55.0
        t = np.clip((ys - (base_y - tall)) / tall, 0.0, 1.0)
        jag = 0.78 + 0.22 * np.sin(t * 40.0 + px)
        tree = coverage(np.abs(xs - px) - (tall * 0.22) * t * jag) * (ys >= base_y - tall) * (ys <= base_y)
        ground = np.maximum(ground, tree)
    image = paint(image, ground, np.array([0.045, 0.035, 0.035]))

    # Darken the left where the news panel sits, vignette the edges, and fade
    # the bottom into the footer colour.
    left_shade = (1.0 - smoothstep(0.0, 0.55, xs / width)) * 0.35
    image = image * (1.0 - left_shade[..., None])
    vignette = np.hypot((xs / width - 0.6) / 0.9, (v - 0.45) / 0.85)
    image = image * (1.0 - 0.35 * smoothstep(0.45, 1.05, vignette))[..., None]
    fade = smoothstep(0.70, 0.97, v)
    image = lerp(image, FOOTER, fade)

    # A little grain keeps the gradients from banding in the JPEG.
    image += (rng.random((height, width, 1)) - 0.5) * (3.0 / 255.0)
    out = Image.fromarray(np.round(np.clip(image, 0, 1) * 255.0).astype(np.uint8), "RGB")
    out.save(path, "JPEG", quality=92, subsampling=0, optimize=True)


# ---------------------------------------------------------------- buttons

def render_button(path, width, height, label, glow):
    xs, ys = grid(width, height)
    left, top, right, bottom = 22.0, 20.0, width - 22.0, height - 26.0
    radius = 30.0
    outer = sd_round_rect(xs, ys, left, top, right, bottom, radius)

    rgb = np.zeros((height, width, 3))
    alpha = np.zeros((height, width))

    # Soft drop shadow below the plate.
    shadow = blur(coverage(sd_round_rect(xs, ys, left + 4, top + 10, right - 4, bottom + 8, radius)), 9.0)
    rgb, alpha = over(rgb, alpha, np.zeros(3), shadow * 0.65)

    # Gold rim: a bevelled band between the outer edge and the inner plate.
    rim_mask = coverage(outer)
    rim_col = gold_metal(ys, top, bottom)
    bevel = np.clip(-outer / 9.0, 0.0, 1.0)
    rim_col = rim_col * (0.75 + 0.35 * np.sin(bevel * math.pi))[..., None]
    rgb, alpha = over(rgb, alpha, rim_col, rim_mask)

    # Dark inner plate with an ember glow rising from the bottom.
    inner_d = sd_round_rect(xs, ys, left + 9, top + 9, right - 9, bottom - 9, radius - 8)
    inner = coverage(inner_d)
    t = (ys - top) / (bottom - top)
    plate = lerp(np.array(glow["top"]), np.array(glow["bottom"]), smoothstep(0.0, 1.0, t))
    ember = np.exp(-np.hypot((xs - width / 2) / (width * 0.42), (ys - bottom) / (height * 0.55)) ** 2)
    plate = plate + np.array(glow["ember"]) * ember[..., None] * 0.8
    # Inner shadow under the rim, and a faint gloss across the upper half.
    inner_shadow = np.exp(np.clip(inner_d, -40, 0) / 7.0)
    plate = plate * (1.0 - 0.55 * inner_shadow)[..., None]
    gloss = coverage(sd_round_rect(xs, ys, left + 16, top + 14, right - 16, top + (bottom - top) * 0.46, radius - 14), 3.0)
    plate = plate + np.array([1.0, 0.92, 0.75]) * (gloss * 0.06 * (1.0 - t))[..., None]
    rgb = paint(rgb, inner, plate)

    # Thin gold inner line.
    line = coverage(np.abs(inner_d + 5.0) - 0.9)
    rgb = paint(rgb, line * 0.7, GOLD * 0.95)

    # Diamond studs at the ends.
    for cx in (left + 27.0, right - 27.0):
        cy = (top + bottom) / 2.0
        stud_d = (np.abs(xs - cx) + np.abs(ys - cy)) / math.sqrt(2) - 7.0
        stud = coverage(stud_d)
        stud_col = lerp(GOLD, GOLD_DARK, smoothstep(-8, 8, (ys - cy) + (xs - cx) * 0.3))
        rgb = paint(rgb, stud, stud_col)

    # The label: engraved gold lettering with a dark drop shadow and a glow.
    cx, cy = width / 2.0, (top + bottom) / 2.0 + 2.0
    mask = text_mask(width, height, label, glow["size"], (cx, cy), tracking=glow["tracking"])
    halo = blur(mask, 10.0)
    rgb = rgb + np.array(glow["halo"]) * (halo * inner * 0.55)[..., None]
    drop = np.roll(np.roll(mask, 3, axis=0), 2, axis=1)
    rgb = paint(rgb, blur(drop, 1.5) * 0.85, np.array([0.05, 0.02, 0.01]))
    letter_col = gold_metal(ys, cy - glow["size"] * 0.36, cy + glow["size"] * 0.36, shine=1.2)
    rgb = paint(rgb, mask, letter_col)
    edge = np.clip(mask - np.roll(mask, 1, axis=0), 0, 1)
    rgb = paint(rgb, edge * 0.6, np.array([1.0, 0.97, 0.86]))

    save_rgba(path, rgb, alpha)


# ---------------------------------------------------------------- progress frame

# The track's pixel geometry, which the launcher measures at start-up: columns
# 72 to 1008 and rows 56 to 182 hold the blue channel.
TRACK_LEFT, TRACK_RIGHT, TRACK_TOP, TRACK_BOTTOM = 72, 1009, 56, 183
TRACK_RADIUS = 28


def render_frame(path):
    width, height = 1080, 234
    xs, ys = grid(width, height)
    rgb = np.zeros((height, width, 3))
    alpha = np.zeros((height, width))

    plate_box = (30.0, 24.0, width - 30.0, height - 30.0)
    shadow = blur(coverage(sd_round_rect(xs, ys, plate_box[0] + 6, plate_box[1] + 12,
                                         plate_box[2] - 6, plate_box[3] + 10, 60)), 10.0)
    rgb, alpha = over(rgb, alpha, np.zeros(3), shadow * 0.7)

    # Outer gold rim.
    outer = sd_round_rect(xs, ys, *plate_box, 62.0)
    rim = gold_metal(ys, plate_box[1], plate_box[3], shine=0.9)
    bevel = np.clip(-outer / 10.0, 0.0, 1.0)
    rim = rim * (0.7 + 0.4 * np.sin(bevel * math.pi))[..., None]
    rgb, alpha = over(rgb, alpha, rim, coverage(outer))

    # Dark bronze body.
    body_d = sd_round_rect(xs, ys, plate_box[0] + 10, plate_box[1] + 10, plate_box[2] - 10, plate_box[3] - 10, 52.0)
    t = (ys - plate_box[1]) / (plate_box[3] - plate_box[1])
    body = lerp(np.array([0.20, 0.14, 0.09]), np.array([0.08, 0.055, 0.04]), t)
    body = body * (1.0 - 0.5 * np.exp(np.clip(body_d, -40, 0) / 6.0))[..., None]
    rgb = paint(rgb, coverage(body_d), body)

    # Engraved groove around the track.
    groove_d = sd_round_rect(xs, ys, TRACK_LEFT - 9, TRACK_TOP - 9, TRACK_RIGHT + 9, TRACK_BOTTOM + 9,
                             TRACK_RADIUS + 9)
    groove = coverage(np.abs(groove_d + 2.0) - 2.2)
    rgb = paint(rgb, groove, lerp(GOLD * 0.9, GOLD_DARK, smoothstep(TRACK_TOP - 12, TRACK_BOTTOM + 12, ys)))

    # Rivets along the rim, clear of the track.
    for k in range(9):
        rx = TRACK_LEFT + 40.0 + k * (TRACK_RIGHT - TRACK_LEFT - 80.0) / 8.0
        for ry in (plate_box[1] + 5.0, plate_box[3] - 5.0):
            rgb = paint(rgb, coverage(sd_circle(xs, ys, rx, ry, 2.6)), lerp(GOLD, GOLD_DARK, 0.35))

    # The blue channel. Its edges are pixel-aligned and every pixel of it stays
    # clearly blue (blue well above red and above 70), so the analysis finds
    # exactly this box; corners stay within the outer quarter of its height.
    track_d = sd_round_rect(xs, ys, TRACK_LEFT, TRACK_TOP, TRACK_RIGHT, TRACK_BOTTOM, TRACK_RADIUS)
    inside = track_d <= -0.5 + 1e-9
    tt = (ys - TRACK_TOP) / (TRACK_BOTTOM - TRACK_TOP)
    blue = lerp(np.array([0.05, 0.18, 0.45]), np.array([0.06, 0.24, 0.52]), smoothstep(0.0, 1.0, tt))
    depth = np.exp(np.clip(track_d, -60, 0) / 10.0)  # recessed: darker under the rim
    blue = blue * (1.0 - 0.28 * depth)[..., None]
    sheen = np.exp(-((tt - 0.18) / 0.07) ** 2) * 0.10
    blue = blue + np.array([0.10, 0.25, 0.35]) * sheen[..., None]
    rgb = np.where(inside[..., None], blue, rgb)
    # Corner pixels of the rounded ends blend into the body for smooth curves;
    # they lie outside the rows and columns that the analysis reads exactly.
    edge = coverage(track_d) * (~inside)
    rgb = paint(rgb, edge, np.array([0.04, 0.12, 0.30]))

    save_rgba(path, rgb, alpha)


def analyse_track(path):
    """The launcher's track analysis, repeated here so a change of the frame
    that moves the track fails the generation instead of the launcher."""
    px = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    r, b, a = px[..., 0], px[..., 2], px[..., 3]
    track = (a > 200) & (b > 70) & (b > r + 20)
    height, width = track.shape
    counts = track.sum(axis=0)
    cols = np.nonzero(counts > height // 8)[0]
    tops = sorted(int(np.argmax(track[:, x])) for x in cols)
    bottoms = sorted(int(height - np.argmax(track[::-1, x])) for x in cols)
    top, bottom = tops[len(cols) // 2], bottoms[len(cols) // 2]
    depth = bottom - top
    best = (0, 0)
    for y in range(top + depth // 4, bottom - depth // 4):
        x = 0
        while x < width:
            if track[y, x]:
                start = x
                while x < width and track[y, x]:
                    x += 1
                if x - start > best[1] - best[0]:
                    best = (start, x)
            else:
                x += 1
    inset = depth * 12 // 100
    return top, bottom, best[0], best[1], inset


# ---------------------------------------------------------------- emblem

def render_emblem(path, size=220):
    xs, ys = grid(size, size)
    c = size / 2.0
    rgb = np.zeros((size, size, 3))
    alpha = np.zeros((size, size))

    shadow = blur(coverage(sd_circle(xs, ys, c + 2, c + 6, 98.0)), 6.0)
    rgb, alpha = over(rgb, alpha, np.zeros(3), shadow * 0.7)

    ring_d = sd_circle(xs, ys, c, c, 100.0)
    ring = gold_metal(ys, c - 100, c + 100, shine=1.0)
    angle_light = 0.75 + 0.35 * ((c - ys) + (c - xs) * 0.4) / 100.0
    ring = ring * np.clip(angle_light, 0.4, 1.2)[..., None]
    rgb, alpha = over(rgb, alpha, ring, coverage(ring_d))

    disk_d = sd_circle(xs, ys, c, c, 86.0)
    r = np.hypot(xs - c, ys - c - 20) / 110.0
    disk = lerp(np.array([0.34, 0.07, 0.06]), np.array([0.09, 0.03, 0.03]), np.clip(r, 0, 1))
    disk = disk * (1.0 - 0.6 * np.exp(np.clip(disk_d, -30, 0) / 5.0))[..., None]
    rgb = paint(rgb, coverage(disk_d), disk)
    rgb = paint(rgb, coverage(np.abs(sd_circle(xs, ys, c, c, 80.0)) - 0.8) * 0.8, GOLD * 0.9)

    # Studs around the ring.
    for k in range(12):
        a = k * math.pi / 6.0
        sx, sy = c + math.cos(a) * 93.0, c + math.sin(a) * 93.0
        rgb = paint(rgb, coverage(sd_circle(xs, ys, sx, sy, 3.2)), lerp(GOLD, GOLD_DARK, 0.2))

    # A keep of three towers with a star above: the house sign.
    keep = np.zeros((size, size))
    for left, top, right in [(72, 104, 96), (124, 104, 148), (95, 84, 125)]:
        keep = np.maximum(keep, coverage(sd_round_rect(xs, ys, left, top, right, 158, 1.0)))
        x = left
        while x + 5 <= right + 0.1:
            keep = np.maximum(keep, coverage(sd_round_rect(xs, ys, x, top - 8, x + 5, top + 1, 0.6)))
            x += 9.5 if right - left > 26 else 9.5
    gate = coverage(sd_round_rect(xs, ys, 102, 130, 118, 160, 8.0))
    keep = np.clip(keep - gate, 0, 1)
    base = coverage(sd_round_rect(xs, ys, 64, 156, 156, 164, 2.0))
    keep = np.maximum(keep, base)
    star = np.zeros((size, size))
    sx, sy = c, 58.0
    ang = np.arctan2(ys - sy, xs - sx)
    rad = np.hypot(xs - sx, ys - sy)
    lobes = 5.0 + 9.0 * (0.5 + 0.5 * np.cos(4 * (ang + math.pi / 2))) ** 6
    star = coverage(rad - lobes)
    sign = np.maximum(keep, star)
    drop = np.roll(np.roll(sign, 3, axis=0), 2, axis=1)
    rgb = paint(rgb, blur(drop, 1.5) * 0.8, np.array([0.04, 0.01, 0.01]))
    sign_col = gold_metal(ys, 40, 165, shine=1.2)
    rgb = paint(rgb, sign, sign_col)
    highlight = np.clip(sign - np.roll(sign, 1, axis=0), 0, 1)
    rgb = paint(rgb, highlight * 0.6, np.array([1.0, 0.97, 0.86]))
    glow = blur(star, 6.0)
    rgb = rgb + np.array([1.0, 0.8, 0.4]) * (glow * 0.35)[..., None]

    save_rgba(path, rgb, alpha)
    return path


def render_icon(emblem_path, path):
    emblem = Image.open(emblem_path).convert("RGBA")
    sizes = [(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)]
    big = emblem.resize((256, 256), Image.LANCZOS)
    big.save(path, format="ICO", sizes=sizes)


# The main button's looks: file, height, label and colours of the plate.
BUTTONS = [
    ("button_play.png", 216, "PLAY",
     {"top": (0.24, 0.07, 0.05), "bottom": (0.10, 0.03, 0.02), "ember": (0.55, 0.18, 0.05),
      "halo": (1.0, 0.55, 0.2), "size": 86, "tracking": 10.0}),
    ("button_update.png", 220, "UPDATE",
     {"top": (0.17, 0.12, 0.06), "bottom": (0.07, 0.05, 0.03), "ember": (0.50, 0.34, 0.08),
      "halo": (1.0, 0.78, 0.35), "size": 62, "tracking": 5.0}),
    ("button_pause.png", 220, "PAUSE",
     {"top": (0.13, 0.11, 0.10), "bottom": (0.06, 0.05, 0.05), "ember": (0.30, 0.24, 0.16),
      "halo": (0.9, 0.8, 0.6), "size": 66, "tracking": 6.0}),
    ("button_resume.png", 220, "RESUME",
     {"top": (0.20, 0.10, 0.05), "bottom": (0.09, 0.04, 0.02), "ember": (0.55, 0.26, 0.06),
      "halo": (1.0, 0.65, 0.25), "size": 62, "tracking": 5.0}),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "res"
    os.makedirs(out, exist_ok=True)
    render_header(os.path.join(out, "header.jpg"))
    for name, height, label, glow in BUTTONS:
        render_button(os.path.join(out, name), 480, height, label, glow)
    frame = os.path.join(out, "progress_frame.png")
    render_frame(frame)
    figures = analyse_track(frame)
    expected = (TRACK_TOP, TRACK_BOTTOM, TRACK_LEFT, TRACK_RIGHT, 15)
    if figures != expected:
        raise SystemExit(f"progress frame track analysis gives {figures}, expected {expected}")
    emblem = render_emblem(os.path.join(out, "emblem.png"))
    render_icon(emblem, os.path.join(out, "varnholt.ico"))


if __name__ == "__main__":
    main()

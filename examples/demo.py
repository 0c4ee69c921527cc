"""Renders a server-list style message of the day and two lines in the other font families.

Usage: python examples/demo.py [output.png]   (default: out/demo.png in the checkout)

Underlines and strikethroughs are drawn as the game draws them, and the obfuscated word
flickers: beside the picture, <name>-flicker.png is an animated PNG of eight frames, one per
obfuscation seed. The README's pictures are made with `python examples/demo.py docs/demo.png`.
"""

import sys
from pathlib import Path

from PIL import Image

from tessary import FontFamily, FontSystem, LayoutOptions, Tessary, render, render_family

# Two image pixels per font pixel: crisp, like the game at GUI scale 2.
WIDTH = 560
SIZE = 24.0
BACKGROUND = (32, 32, 32, 255)
MOTD_HEIGHT = 56

MOTD = (
    "§6§lTessary Network §r§8» §aSurvival §7| §bCreative §7| §dSkyblock\n"
    "§e§oSummer event! §r§c§m50%§r §a§l25% off §r§fcodes §d§kSECRET §7and §9§nlinks"
)
FRAMES = 8


def layer(result):
    return Image.frombytes("RGBA", (result.width, result.height), result.data())


def tinted(result, rgb):
    """A white family rendering recolored, keeping its coverage as alpha."""
    alpha = layer(result).getchannel("A")
    solid = Image.new("RGBA", alpha.size, rgb + (255,))
    solid.putalpha(alpha)
    return solid


def picture(fonts, seed):
    """The whole demo picture, its obfuscated word drawn from `seed`."""
    options = LayoutOptions(SIZE).with_shadow(True).with_line_spacing(3)
    motd = render(
        fonts,
        Tessary.parse(MOTD),
        WIDTH,
        MOTD_HEIGHT,
        options.with_decorations(True).with_obfuscation(seed),
    )
    line_height = 32
    enchanting = render_family(
        fonts, "the quick brown fox jumps", WIDTH, line_height, SIZE, FontFamily.Enchanting
    )
    illager = render_family(
        fonts, "RAID INCOMING AT DUSK", WIDTH, line_height, SIZE, FontFamily.Illager
    )

    margin = 16
    size = (WIDTH + 2 * margin, MOTD_HEIGHT + 2 * line_height + 3 * margin)
    canvas = Image.new("RGBA", size, BACKGROUND)
    canvas.alpha_composite(layer(motd), (margin, margin))
    canvas.alpha_composite(
        tinted(enchanting, (190, 160, 255)), (margin, MOTD_HEIGHT + 2 * margin)
    )
    canvas.alpha_composite(
        tinted(illager, (200, 200, 200)), (margin, MOTD_HEIGHT + line_height + 2 * margin)
    )
    return canvas.convert("RGB")


def main():
    default = Path(__file__).resolve().parent.parent / "out" / "demo.png"
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else default
    fonts = FontSystem.modern()
    frames = [picture(fonts, seed) for seed in range(FRAMES)]
    out.parent.mkdir(parents=True, exist_ok=True)
    frames[0].save(out)
    flicker = out.with_name(out.stem + "-flicker.png")
    # The game redraws obfuscated text every frame; a tenth of a second per frame reads alike.
    frames[0].save(flicker, save_all=True, append_images=frames[1:], duration=100, loop=0)
    print(out)
    print(flicker)


if __name__ == "__main__":
    main()

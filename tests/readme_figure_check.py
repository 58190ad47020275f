"""Checks a figure that the README's figure function cropped from a page.

The figure is the page's picture and nothing else: its PDF page (shown
upright), its EPS box and its PNG have the picture's size, and rendered
they show what the page shows there, edge to edge. Pillow measures and
compares them.

    readme_figure_check.py <name> <width> <height> <dpi> <page> landscape|portrait

<name>.pdf, <name>.eps and <name>.png are the figure, <width> and <height>
the picture's size in points, upright, <dpi> the PNG's resolution.
"""
import math, os, re, subprocess, sys, tempfile
from PIL import Image, ImageChops, ImageStat

base, width, height, dpi, page, lie = sys.argv[1:7]
width, height, dpi = float(width), float(height), int(dpi)
problems = []


def render(path, resolution, eps=False):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "page.png")
        command = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", f"-r{resolution}",
                   f"-sOutputFile={out}"] + (["-dEPSCrop"] if eps else []) + [path]
        subprocess.run(command, check=True)
        with Image.open(out) as image:
            return image.convert("RGB")


def drawn_box(image):
    return ImageChops.difference(image, Image.new("RGB", image.size, "white")).getbbox()


def near(a, b, tolerance):
    return abs(a - b) <= tolerance


pdf = open(base + ".pdf", "rb").read()
box = re.search(rb"/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\]", pdf)
turn = re.search(rb"/Rotate\s+(\d+)", pdf)
pages = re.search(rb"/Count\s+(\d+)", pdf)
if not box or not pages:
    problems.append(f"{base}.pdf: no page size or page count found")
else:
    shown = (float(box[3]) - float(box[1]), float(box[4]) - float(box[2]))
    if turn and int(turn[1]) % 180:
        shown = shown[::-1]
    if int(pages[1]) != 1:
        problems.append(f"{base}.pdf has {int(pages[1])} pages")
    if not (near(shown[0], width, 1) and near(shown[1], height, 1)):
        problems.append(f"{base}.pdf shows {shown[0]:g} x {shown[1]:g} points, not {width:g} x {height:g}")
eps = open(base + ".eps", "rb").read()
eps_box = re.search(rb"^%%BoundingBox: (-?\d+) (-?\d+) (-?\d+) (-?\d+)\s*$", eps, re.M)
if not eps_box:
    problems.append(f"{base}.eps has no %%BoundingBox")
else:
    size = (int(eps_box[3]) - int(eps_box[1]), int(eps_box[4]) - int(eps_box[2]))
    if not (near(size[0], width, 1.5) and near(size[1], height, 1.5)):
        problems.append(f"{base}.eps has a box of {size[0]} x {size[1]} points, not {width:g} x {height:g}")
with Image.open(base + ".png") as image:
    png = image.convert("RGB")
pixels = (width * dpi / 72, height * dpi / 72)
if not (near(png.size[0], pixels[0], 2) and near(png.size[1], pixels[1], 2)):
    problems.append(f"{base}.png is {png.size[0]} x {png.size[1]} pixels, not {pixels[0]:.0f} x {pixels[1]:.0f}")

# The page rendered whole is the reference. A landscape page lies turned on
# the sheet, its top along the sheet's left edge, so a quarter turn
# clockwise stands it upright. Compared at an eighth of the size, so that
# where a pixel edge falls does not count, but a layer missing, a crop
# moved or a picture turned the wrong way does.
sheet = render(page, 144)
picture = sheet.crop(drawn_box(sheet))
if lie == "landscape":
    picture = picture.transpose(Image.Transpose.ROTATE_270)
small = (max(1, picture.size[0] // 8), max(1, picture.size[1] // 8))
reference = picture.resize(small, Image.Resampling.BOX)
for name, image, resolution in [(base + ".pdf", render(base + ".pdf", 144), 144),
                                (base + ".eps", render(base + ".eps", 144, eps=True), 144),
                                (base + ".png", png, dpi)]:
    drawn = drawn_box(image)
    margin = math.ceil(resolution / 72) + 1
    if (not drawn or drawn[0] > margin or drawn[1] > margin or drawn[2] < image.size[0] - margin or
            drawn[3] < image.size[1] - margin):
        problems.append(f"{name}: the picture, at {drawn} in {image.size}, does not reach every edge")
        continue
    difference = ImageChops.difference(image.crop(drawn).resize(small, Image.Resampling.BOX), reference)
    mean = max(ImageStat.Stat(difference).mean)
    far = sum(1 for value in difference.getdata() if max(value) > 48) / (small[0] * small[1])
    if mean > 8 or far > 0.01:
        problems.append(f"{name} is not the page's picture: mean difference {mean:.1f}, "
                        f"{100 * far:.1f} % of pixels far off")
if problems:
    print("\n".join(problems))
    sys.exit(1)

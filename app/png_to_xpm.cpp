// Build tool: writes the application icon resource (XPM text, which the class library reads) from
// the PNG that rsvg-convert rendered of the icon's SVG. XPM has no partial transparency: a pixel
// at least half covered is kept opaque in its own colour, any other is None; the smaller window
// icons are scaled down from this one, which softens the edges again.
// Usage: png_to_xpm INPUT.png OUTPUT.xpm NAME

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Printable characters that need no escape inside a C string.
constexpr std::string_view kAlphabet =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<'/()[]{}|~^!_`";

std::string Code(std::size_t index, std::size_t width) {
    std::string code;
    for (std::size_t i = 0; i < width; ++i) {
        code += kAlphabet[index % kAlphabet.size()];
        index /= kAlphabet.size();
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: png_to_xpm INPUT.png OUTPUT.xpm NAME\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
        std::fprintf(stderr, "png_to_xpm: %s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "png_to_xpm: %s: %s\n", argv[1], image.message);
        png_image_free(&image);
        return 1;
    }
    const std::size_t width = image.width, height = image.height;

    // 0 is None; colours are numbered in the order of their value, so the same picture gives the
    // same text.
    std::vector<std::uint32_t> rgb(width * height);
    std::map<std::uint32_t, std::size_t> colours{{0xFFFFFFFFu, 0}};
    for (std::size_t i = 0; i < width * height; ++i) {
        const std::uint8_t* p = &pixels[4 * i];
        rgb[i] = p[3] >= 128 ? (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) : 0xFFFFFFFFu;
        colours.emplace(rgb[i], 0);
    }
    std::size_t next = 1;
    for (auto& [value, index] : colours) index = value == 0xFFFFFFFFu ? 0 : next++;
    const std::size_t perPixel = colours.size() <= kAlphabet.size() ? 1 : 2;

    std::ofstream out(argv[2]);
    const std::string source = argv[1], name = source.substr(source.find_last_of('/') + 1);
    out << "/* XPM */\n/* Made from " << name << " by png_to_xpm at build time; edit the SVG. */\n"
        << "static const char* " << argv[3] << "[] = {\n"
        << '"' << width << ' ' << height << ' ' << colours.size() << ' ' << perPixel << "\",\n";
    for (const auto& [value, index] : colours) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06X", value & 0xFFFFFFu);
        out << '"' << Code(index, perPixel) << " c " << (index == 0 ? "None" : colour) << "\",\n";
    }
    for (std::size_t y = 0; y < height; ++y) {
        out << '"';
        for (std::size_t x = 0; x < width; ++x) out << Code(colours.at(rgb[y * width + x]), perPixel);
        out << '"' << (y + 1 < height ? ",\n" : "\n");
    }
    out << "};\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "png_to_xpm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// Writes a small colour JPEG picture (a gradient with a diagonal band) to the file named, as the
// input that scripts/windows-test.sh gives to both builds' gamekit picture commands.
#include <cstddef>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_jpeg OUT.jpg\n", stderr);
        return 2;
    }
    constexpr int kWidth = 96;
    constexpr int kHeight = 64;
    std::vector<unsigned char> pixels(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* pixel = &pixels[(y * kWidth + x) * 3];
            const bool band = (x - y) / 8 % 2 == 0;
            pixel[0] = static_cast<unsigned char>(x * 255 / (kWidth - 1));
            pixel[1] = static_cast<unsigned char>(y * 255 / (kHeight - 1));
            pixel[2] = band ? 200 : 40;
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    jpeg_compress_struct record;
    jpeg_error_mgr error;
    record.err = jpeg_std_error(&error);
    jpeg_create_compress(&record);
    jpeg_stdio_dest(&record, out);
    record.image_width = kWidth;
    record.image_height = kHeight;
    record.input_components = 3;
    record.in_color_space = JCS_RGB;
    jpeg_set_defaults(&record);
    jpeg_set_quality(&record, 85, TRUE);
    jpeg_start_compress(&record, TRUE);
    while (record.next_scanline < record.image_height) {
        JSAMPROW row = &pixels[record.next_scanline * kWidth * 3];
        jpeg_write_scanlines(&record, &row, 1);
    }
    jpeg_finish_compress(&record);
    jpeg_destroy_compress(&record);
    return std::fclose(out) == 0 ? 0 : 1;
}

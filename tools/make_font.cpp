// Temporary: writes blank glyph tables until the FreeType rasteriser lands.
#include <cstdio>
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  FILE* f = std::fopen(argv[3], "w");
  if (!f) return 1;
  std::fprintf(f, "#include \"platform/font.h\"\nnamespace pc {\nconst std::array<Glyph, 256> kBiosFont{};\nconst std::array<Glyph, 256> kCgaFont{};\n}\n");
  std::fclose(f);
  return 0;
}

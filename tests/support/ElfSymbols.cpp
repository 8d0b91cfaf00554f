/*
 * Lists the symbols that an ELF image offers to other objects, working on a copy of the whole file
 * in memory. ExportedSymbols checks the magic bytes and picks the 32-bit or 64-bit form of Read by
 * the class byte. Read then walks the section headers to the first dynamic symbol table, follows
 * its link to the string table and keeps the entries that pass the export filter. Headers are
 * copied out field for field, so the image must have the host's byte order. A failure at any step
 * gives an empty list and a message.
 */
#include "tests/support/ElfSymbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ulctest {
namespace {

// The demangler returns a buffer from malloc, so it is copied into the result and then released
// with free, which also accepts the null of a failed call. A name that does not demangle comes
// back unchanged.
std::string Demangle(const std::string& name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 && out ? out : name;
    std::free(out);
    return result;
}

// One body serves both ELF classes: the record types differ in size and field order, and Bind and
// Type unpack st_info for the class in use. Symbols found before an error stay in `out`, so the
// caller has to drop them.
template <class Ehdr, class Shdr, class Sym, int (*Bind)(unsigned char), int (*Type)(unsigned char)>
bool Read(const std::string& image, std::vector<DynamicSymbol>& out, std::string* error) {
    auto in = [&](size_t offset, size_t size) { return offset + size <= image.size(); };
    if (!in(0, sizeof(Ehdr)))
        return *error = "truncated header", false;
    Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        size_t at = eh.e_shoff + size_t(i) * eh.e_shentsize;
        if (!in(at, sizeof(Shdr)))
            return *error = "truncated section table", false;
        Shdr sh;
        std::memcpy(&sh, image.data() + at, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section header that describes its string
        // table, not a file offset. It is therefore scaled by the header size like the index in
        // the loop.
        size_t strAt = eh.e_shoff + size_t(sh.sh_link) * eh.e_shentsize;
        if (!in(strAt, sizeof(Shdr)))
            return *error = "bad string table", false;
        Shdr strtab;
        std::memcpy(&strtab, image.data() + strAt, sizeof strtab);
        // Steps by whole records: with 16-byte Elf32_Sym entries and a sh_size of 40, offsets 0
        // and 16 are read and the 8 bytes left over are ignored.
        for (size_t off = 0; off + sizeof(Sym) <= sh.sh_size; off += sizeof(Sym)) {
            if (!in(sh.sh_offset + off, sizeof(Sym)))
                return *error = "truncated symbols", false;
            Sym sym;
            std::memcpy(&sym, image.data() + sh.sh_offset + off, sizeof sym);
            int bind = Bind(sym.st_info);
            // The visibility is in the low two bits of st_other; the rest is masked off before the
            // comparison.
            int vis = sym.st_other & 3;
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (vis != STV_DEFAULT && vis != STV_PROTECTED) || sym.st_name == 0)
                continue;
            size_t nameAt = strtab.sh_offset + sym.st_name;
            if (nameAt >= image.size())
                return *error = "bad symbol name", false;
            // The name is read up to its zero byte. The terminator that std::string keeps after
            // its last byte ends a name that runs to the end of the image.
            std::string name(image.c_str() + nameAt);
            out.push_back({name, Demangle(name), Type(sym.st_info) == STT_FUNC});
        }
        return true;
    }
    return *error = "no dynamic symbol table", false;
}

// The binding is the high four bits of st_info and the type the low four: 0x12 gives binding 1
// (STB_GLOBAL) and type 2 (STT_FUNC).
int Bind32(unsigned char i) {
    return ELF32_ST_BIND(i);
}
int Type32(unsigned char i) {
    return ELF32_ST_TYPE(i);
}
int Bind64(unsigned char i) {
    return ELF64_ST_BIND(i);
}
int Type64(unsigned char i) {
    return ELF64_ST_TYPE(i);
}

} // namespace

std::vector<DynamicSymbol> ExportedSymbols(const std::string& path, std::string* error) {
    // Stands in for a null `error`, so that the code below and Read can assign a message without
    // testing the pointer.
    std::string ignored;
    if (!error)
        error = &ignored;
    // A file that cannot be opened yields an empty image, which the length test below reports as
    // not being an ELF file.
    std::ifstream f(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<DynamicSymbol> out;
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        *error = "not an ELF file: " + path;
        return out;
    }
    // Any class byte other than ELFCLASS32 is read with the 64-bit records.
    bool ok = image[EI_CLASS] == ELFCLASS32
                  ? Read<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Bind32, Type32>(image, out, error)
                  : Read<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Bind64, Type64>(image, out, error);
    if (!ok)
        out.clear();
    return out;
}

} // namespace ulctest

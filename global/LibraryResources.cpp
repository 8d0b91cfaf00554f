// The resources compiled into the library. Its texts are not among them: the
// one resource names the language file that the platform sends the library's
// string loads to ("Tavistra.dll" + ".0409.mui" for US English).
#include "platform/ce/modules.h"

namespace {

const char16_t kLanguageFileBase[] = u"Tavistra.dll";

const CeResourceEntry kResources[] = {
    // Type 222, id 1, language 2052; the text without its terminator.
    {222, 1, 2052, kLanguageFileBase, sizeof kLanguageFileBase - sizeof(char16_t)},
};

const ce::ModuleResources kDeclared(kResources, 1);

} // namespace

#include "platform/src/internal.h"

namespace ce::detail {
void ResetRegistry() {}
}  // namespace ce::detail

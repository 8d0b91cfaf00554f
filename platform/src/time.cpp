#include "platform/src/internal.h"

namespace ce::detail {
void ResetTime() {}
}  // namespace ce::detail

#include "Main.h"

#include "EditorOpener.h"

namespace kavrel {

bool Main() {
    OpenEditor();
    return true;
}

} // namespace kavrel

#pragma once

#include "PhotoProfile.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QWidget;

namespace kavrel {

// A photo that a save has just put in place.
struct SavedPhoto {
    QString path;
    QSize pixels;
    // The file's bytes, exactly as written.
    std::span<const std::uint8_t> bytes;
    int quality = 0;
};

// Where the saves of both windows go and what a save does around writing the file. The
// program starts with a PhotoPathTarget and hands the same object from window to window, so a
// file chosen in one window's save dialog is where the other window saves too. Other targets
// (a roster's: the file named after the examinee, recorded once saved) plug in here.
class SaveTarget {
public:
    virtual ~SaveTarget() = default;

    // Before the save: the file this save writes, asking the operator where the target does so
    // (the dialog's parent window is given); nothing when the operator cancelled, and the save
    // then does nothing and says nothing. May throw Failure to refuse the save with a message.
    virtual std::optional<QString> choosePath(QWidget* parent, const PhotoProfile& profile) = 0;

    // True: an existing file under the path is deleted before the new one is written, even if
    // the save then fails (one file name for every examinee: an old photo left under it would be
    // the previous person's). False: it is replaced only once the new file is complete.
    virtual bool deletesOldPhotoFirst() const { return true; }

    // Just before the file is written, once its bytes are known: false stops the save and
    // nothing is written (a roster asks before a photo identical to another examinee's goes on).
    // bytes() makes them when asked; a target that does not look costs nothing.
    virtual bool acceptPhoto(QWidget* parent,
                             const std::function<std::vector<std::uint8_t>()>& bytes) {
        (void)parent;
        (void)bytes;
        return true;
    }

    // After the save: the complete file is in place.
    virtual void photoSaved(const SavedPhoto& photo) { (void)photo; }

    // The file the next save writes unless the operator chooses another.
    virtual QString path() const = 0;

    // What the box after a successful save says (the target knows what became of the photo
    // beyond its file).
    virtual QString savedText() const;
};

using SharedSaveTarget = std::shared_ptr<SaveTarget>;

} // namespace kavrel

#pragma once

#include "PhotoProfile.h"

#include <QString>

#include <vector>

namespace kavrel {

// The output profiles on offer and the one in use, kept in the settings store (keys in
// Settings.h): the built-in output first, then the presets, then the operator's own, one
// section each.
//
// A stored section that is not a valid profile is skipped with a log entry naming the section
// and what is wrong; the other profiles are read as usual.
std::vector<PhotoProfile> UserProfiles();
// Built-in, presets, then the operator's profiles.
std::vector<PhotoProfile> AvailableProfiles();

// Stores an operator's profile, replacing one of the same name. Throws Failure with
// ProfileProblem's sentence when the profile is not valid, or when its name is that of the
// built-in output or a preset; nothing is stored then.
void StoreUserProfile(const PhotoProfile& profile);
// Removes the operator's profile of that name (the built-in output and presets stay).
void RemoveUserProfile(const QString& name);

// The profile in use: the one chosen last, by name, or the built-in output when none was
// chosen or the chosen one is no longer there.
PhotoProfile ChosenProfile();
void ChooseProfile(const QString& name);

} // namespace kavrel

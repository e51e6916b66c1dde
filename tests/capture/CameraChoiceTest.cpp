/*
 * Checks which camera is picked from a list, whether its preview is mirrored by default and how
 * cameras are named for the user. The choice is table-driven: each ChoiceCase runs through one
 * parameterised test, and all inputs are plain CameraInfo values, so no camera is opened.
 */
#include "CameraChoice.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kavrel {
namespace {

const CameraInfo BuiltIn{"/dev/video0", QStringLiteral("Integrated Camera"), CameraPosition::Front,
                         true};
const CameraInfo Usb{"/dev/video2", QStringLiteral("USB Webcam"), CameraPosition::Unspecified,
                     false};
const CameraInfo Stand{"/dev/video4", QStringLiteral("Document Camera"), CameraPosition::Back,
                       false};

struct ChoiceCase {
    const char* name;
    QList<CameraInfo> cameras;
    QByteArray remembered;
    QByteArray chosen; // empty: none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChoiceCase; failures then print the case's name.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseCameraTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseCameraTest, RememberedThenDefaultThenFirst) {
    const ChoiceCase& c = GetParam();
    const std::optional<CameraInfo> chosen = ChooseCamera(c.cameras, c.remembered);
    if (c.chosen.isEmpty()) {
        EXPECT_FALSE(chosen.has_value());
        return;
    }
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->id, c.chosen);
}

// Takes a copy, so the shared constant keeps its default flag.
CameraInfo notDefault(CameraInfo camera) {
    camera.isDefault = false;
    return camera;
}

// The lists are ordered so that one rule cannot pass for another: the default camera stands second
// where it should win, and the remembered Usb is neither first nor default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseCameraTest,
    testing::Values(
        ChoiceCase{"RememberedAttached", {BuiltIn, Usb, Stand}, "/dev/video2", "/dev/video2"},
        ChoiceCase{"RememberedGoneGivesDefault", {Usb, BuiltIn}, "/dev/video4", "/dev/video0"},
        ChoiceCase{"NothingRememberedGivesDefault", {Usb, BuiltIn}, {}, "/dev/video0"},
        ChoiceCase{"NoDefaultGivesFirst", {Stand, notDefault(BuiltIn)}, "gone", "/dev/video4"},
        ChoiceCase{"NoCamera", {}, "/dev/video0", {}}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(MirrorByDefault, OnlyACameraLookingAwayFromTheScreenIsNotMirrored) {
    EXPECT_TRUE(MirrorByDefault(CameraPosition::Front));
    EXPECT_TRUE(MirrorByDefault(CameraPosition::Unspecified));
    EXPECT_FALSE(MirrorByDefault(CameraPosition::Back));
}

TEST(CameraChoiceTexts, NameTwinCamerasByTheirIds) {
    // Same description, different id: only such cameras get the id added, while BuiltIn keeps its
    // bare name.
    CameraInfo twin = Usb;
    twin.id = "/dev/video6";
    EXPECT_EQ(
        CameraChoiceTexts({BuiltIn, Usb, twin}),
        (QStringList{"Integrated Camera", "USB Webcam (/dev/video2)", "USB Webcam (/dev/video6)"}));
    EXPECT_TRUE(CameraChoiceTexts({}).isEmpty());
}

} // namespace
} // namespace kavrel

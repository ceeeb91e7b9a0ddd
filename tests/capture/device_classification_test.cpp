#include <gtest/gtest.h>

#include "Glimra/capture/device_classification.h"

namespace glimra::capture {
namespace {

TEST(DeviceClassificationTest, TellsAPhoneScreenAPhoneCameraAndOtherCamerasApart) {
    struct Case {
        const char* name;
        const char* uniqueID;
        bool phoneScreen;
        bool continuity;
    };
    const Case cases[] = {
        // A UUID has four hyphens: the phone is a camera, not a screen.
        {"iPhone", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", false, true},
        {"iPhone", "00008110-001A", true, false},
        {"  iPad \n", "ab-cd", true, false},
        {"IPAD", "1234", true, false},
        {"iPhone Screen", "00008110-001A", false, false},
        {"Ekran iPhone", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", false, false},
        {"Anna's iPhone Camera", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", false, true},
        {"Anna's iPhone Desk View Camera", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", false, false},
        {"Kamera iPhone (Widok blatu)", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", false, false},
        // The phone is in the name but the name is not exactly it: a camera, whatever the identifier.
        {"iPhone 15", "1234", false, true},
        {"Integrated Webcam", "usb-0000:00:14.0-5", false, false},
        {"", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.uniqueID);
        EXPECT_EQ(isIPhoneDevice(c.name, c.uniqueID), c.phoneScreen);
        EXPECT_EQ(isContinuityCamera(DeviceIdentity{c.name, c.uniqueID}), c.continuity);
    }
}

TEST(DeviceClassificationTest, NameTestIsOnTheLowerCasedName) {
    EXPECT_TRUE(nameContainsEither("Anna's IPHONE", "iphone", "ipad"));
    EXPECT_TRUE(nameContainsEither("Desk View", "screen", "desk view"));
    EXPECT_FALSE(nameContainsEither("Webcam", "iphone", "ipad"));
    // The words are taken as given: an upper-case word never matches.
    EXPECT_FALSE(nameContainsEither("iPhone", "iPhone", "IPAD"));
}

}  // namespace
}  // namespace glimra::capture

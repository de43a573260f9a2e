// Global hot keys on a real X server: a registered combination pressed through XTest reaches
// its id and nothing else does; a combination another client holds is refused and given
// back whole; a session without X or under Wayland says so instead of registering.
#include "common/Until.h"
#include "platform/Hotkeys.h"
#include "platform/RemoteInput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

constexpr quint32 kCtrl = 0x11, kAlt = 0x12, kShift = 0x10;

// Presses the modifiers, the key, and lets go in the reverse order.
void Press(TInputInjector &AInput, std::initializer_list<quint32> AModifiers, quint32 AKey)
{
    for (quint32 modifier : AModifiers)
        AInput.Key(modifier, true);
    AInput.Key(AKey, true);
    AInput.Key(AKey, false);
    for (auto it = std::rbegin(AModifiers); it != std::rend(AModifiers); ++it)
        AInput.Key(*it, false);
}

class Hotkeys : public ::testing::Test {
protected:
    // The injector's connection stays for the whole run: an X server resets itself when its
    // last client leaves, and refuses connections while it does.
    static void SetUpTestSuite() { Input = NewInputInjector().release(); }
    static void TearDownTestSuite()
    {
        delete Input;
        Input = nullptr;
    }

    void SetUp() override
    {
        Keys = NewHotkeys();
        if (!Keys->Available())
            GTEST_SKIP() << "no X server: " << Keys->UnavailableReason().toStdString();
        Keys->SetOnPressed([this](int AId) { Pressed << AId; });
    }

    static TInputInjector *Input;
    std::unique_ptr<THotkeys> Keys;
    QList<int> Pressed;
};

TInputInjector *Hotkeys::Input = nullptr;

// An environment variable set for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *AName, const QByteArray &AValue)
        : FName(AName), FHad(qEnvironmentVariableIsSet(AName)), FSaved(qgetenv(AName))
    {
        qputenv(AName, AValue);
    }
    ~ScopedEnv()
    {
        if (FHad)
            qputenv(FName, FSaved);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    bool FHad;
    QByteArray FSaved;
};

} // namespace

TEST_F(Hotkeys, APressOfTheRegisteredCombinationReachesItsId)
{
    ASSERT_EQ(Keys->Register(1, 'Z', THotkeys::hkControl | THotkeys::hkAlt), hkrRegistered);
    ASSERT_EQ(Keys->Register(2, 0x70 /* F1 */, THotkeys::hkShift), hkrRegistered);
    EXPECT_TRUE(Keys->IsRegistered(1));
    // The key alone and with the wrong modifiers reach nothing; the X server delivers in
    // order, so once the right press has arrived the others would have too.
    Press(*Input, {}, 'Z');
    Press(*Input, {kCtrl}, 'Z');
    Press(*Input, {kCtrl, kAlt}, 'Z');
    ASSERT_TRUE(Until([&] { return !Pressed.isEmpty(); }));
    Press(*Input, {kShift}, 0x70);
    ASSERT_TRUE(Until([&] { return Pressed.size() == 2; }));
    EXPECT_EQ(Pressed, (QList<int>{1, 2}));
}

TEST_F(Hotkeys, CapsLockDoesNotChangeACombination)
{
    ASSERT_EQ(Keys->Register(1, 'K', THotkeys::hkControl | THotkeys::hkShift), hkrRegistered);
    Press(*Input, {}, 0x14); // caps lock on
    Press(*Input, {kCtrl, kShift}, 'K');
    const bool arrived = Until([&] { return !Pressed.isEmpty(); });
    Press(*Input, {}, 0x14); // and off again, for the next test
    EXPECT_TRUE(arrived);
}

TEST_F(Hotkeys, RegisteringAnIdAgainMovesItAndUnregisteringEndsIt)
{
    ASSERT_EQ(Keys->Register(1, 'A', THotkeys::hkControl | THotkeys::hkAlt), hkrRegistered);
    ASSERT_EQ(Keys->Register(1, 'B', THotkeys::hkControl | THotkeys::hkAlt), hkrRegistered);
    ASSERT_EQ(Keys->Register(2, 'C', THotkeys::hkControl | THotkeys::hkAlt), hkrRegistered);
    Press(*Input, {kCtrl, kAlt}, 'A');
    Press(*Input, {kCtrl, kAlt}, 'B');
    ASSERT_TRUE(Until([&] { return !Pressed.isEmpty(); }));
    EXPECT_EQ(Pressed, QList<int>{1});

    Keys->Unregister(1);
    EXPECT_FALSE(Keys->IsRegistered(1));
    Press(*Input, {kCtrl, kAlt}, 'B');
    Press(*Input, {kCtrl, kAlt}, 'C');
    ASSERT_TRUE(Until([&] { return Pressed.size() == 2; }));
    EXPECT_EQ(Pressed, (QList<int>{1, 2}));
}

TEST_F(Hotkeys, ACombinationAnotherClientHoldsIsRefusedAndLeftWhole)
{
    // Another program: a client of its own on the same server.
    std::unique_ptr<THotkeys> other = NewHotkeys();
    QList<int> otherPressed;
    other->SetOnPressed([&](int AId) { otherPressed << AId; });
    ASSERT_EQ(other->Register(7, 'Q', THotkeys::hkControl | THotkeys::hkShift), hkrRegistered);

    EXPECT_EQ(Keys->Register(1, 'Q', THotkeys::hkControl | THotkeys::hkShift), hkrTaken);
    EXPECT_FALSE(Keys->IsRegistered(1));
    // The refusal took nothing from the holder, not even the Caps Lock states.
    Press(*Input, {kCtrl, kShift}, 'Q');
    ASSERT_TRUE(Until([&] { return !otherPressed.isEmpty(); }));
    Press(*Input, {}, 0x14);
    Press(*Input, {kCtrl, kShift}, 'Q');
    const bool holderKeptIt = Until([&] { return otherPressed.size() == 2; });
    Press(*Input, {}, 0x14);
    EXPECT_TRUE(holderKeptIt);

    // Two ids of ours cannot share a combination either.
    ASSERT_EQ(Keys->Register(2, 'W', THotkeys::hkAlt), hkrRegistered);
    EXPECT_EQ(Keys->Register(3, 'W', THotkeys::hkAlt), hkrTaken);

    // Once the other program lets go, the combination is ours: as soon as the server has
    // handled the other client's leaving, which it may do after our next request.
    other.reset();
    EXPECT_TRUE(Until([&] {
        return Keys->Register(1, 'Q', THotkeys::hkControl | THotkeys::hkShift) == hkrRegistered;
    }));
    Press(*Input, {kCtrl, kShift}, 'Q');
    ASSERT_TRUE(Until([&] { return !Pressed.isEmpty(); }));
    EXPECT_EQ(Pressed, QList<int>{1});
}

TEST_F(Hotkeys, AKeyThisKeyboardLacksIsRefused)
{
    EXPECT_EQ(Keys->Register(1, 0xE7, THotkeys::hkControl), hkrNoKey);
    EXPECT_FALSE(Keys->IsRegistered(1));
}

TEST(HotkeysUnavailable, WithoutAnXDisplayOrUnderWaylandNothingRegisters)
{
    {
        const ScopedEnv noDisplay("DISPLAY", QByteArray());
        std::unique_ptr<THotkeys> keys = NewHotkeys();
        EXPECT_FALSE(keys->Available());
        EXPECT_FALSE(keys->UnavailableReason().isEmpty());
        EXPECT_EQ(keys->Register(1, 'Z', THotkeys::hkControl), hkrUnavailable);
    }
    {
        const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        std::unique_ptr<THotkeys> keys = NewHotkeys();
        EXPECT_FALSE(keys->Available());
        EXPECT_TRUE(keys->UnavailableReason().contains(u"Wayland"));
        EXPECT_EQ(keys->Register(1, 'Z', THotkeys::hkControl), hkrUnavailable);
    }
}

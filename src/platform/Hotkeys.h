// Global hot keys: key combinations that reach the program whichever window holds the
// keyboard. The caller registers each combination under an id of its own; a press of a
// registered combination calls the pressed handler with that id, on the thread that made
// the object (the UI thread).
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

enum THotkeyResult {
    hkrRegistered,
    hkrTaken,      // another program (or another id of ours) holds the combination
    hkrNoKey,      // the key is not on this keyboard
    hkrUnavailable // this desktop session gives no global keys at all
};

class THotkeys {
public:
    // Modifier flags of a combination.
    enum { hkShift = 1, hkControl = 2, hkAlt = 4 };

    virtual ~THotkeys() = default;

    // Whether this session lets the program have global keys; when not, why, in a sentence
    // for the log.
    virtual bool Available() const = 0;
    virtual QString UnavailableReason() const = 0;
    // Registers a virtual-key code with modifier flags under AId; what AId held before is
    // let go first, so a failed registration leaves AId without a key.
    virtual THotkeyResult Register(int AId, quint32 AVirtualKey, quint32 AModifiers) = 0;
    virtual void Unregister(int AId) = 0;
    virtual bool IsRegistered(int AId) const = 0;

    void SetOnPressed(std::function<void(int AId)> AHandler) { FOnPressed = std::move(AHandler); }

protected:
    void Pressed(int AId) const
    {
        if (FOnPressed)
            FOnPressed(AId);
    }

private:
    std::function<void(int)> FOnPressed;
};

// The desktop's hot keys; in a session without them every registration answers
// hkrUnavailable.
std::unique_ptr<THotkeys> NewHotkeys();

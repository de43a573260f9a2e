// Keyboard and mouse input replayed into this desktop on behalf of the peer that views and
// controls it. Keys arrive as the peer's virtual-key codes; a table turns them into X
// keysyms. Calls may come from any thread; they are serialised inside.
#pragma once

#include <QtGlobal>

#include <memory>

class TInputInjector {
public:
    enum TButton { btLeft = 1, btRight = 3 };

    virtual ~TInputInjector() = default;
    // False when the key has no keysym here, or nothing could be sent.
    virtual bool Key(quint32 AVirtualKey, bool ADown) = 0;
    virtual bool MoveCursor(int AX, int AY) = 0;
    // Moves the pointer to the point, then presses or releases the button there.
    virtual bool Button(TButton AButton, bool ADown, int AX, int AY) = 0;
};

// XTest through xcb on the display of $DISPLAY; an injector that refuses everything when
// there is no display or the display lacks XTest.
std::unique_ptr<TInputInjector> NewInputInjector();

// The X keysym of a virtual-key code (letters give the lower-case keysym); 0 for none.
quint32 VirtualKeyToKeysym(quint32 AVirtualKey);

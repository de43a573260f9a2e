// What a window that edits a copy of a record the server or the disk holds sends, and shows
// when the record changes elsewhere while it is open. Three values meet for each field: what
// the window showed, what the person has in it now (typed) and what the store holds now
// (held). A field the person changed goes as typed; a field left alone goes, and shows, as
// the store holds it, so that a change made elsewhere meanwhile is neither undone by a save
// nor hidden by the window.
#pragma once

namespace EditedCopy {

// Whether the person changed the field, compared with what the window showed.
template <typename T> bool Changed(const T &ATyped, const T &AShown)
{
    return !(ATyped == AShown);
}

// The field's value to send and to show: the person's where they changed it, else the held one.
template <typename T> T Kept(const T &ATyped, const T &AShown, const T &AHeld)
{
    return Changed(ATyped, AShown) ? ATyped : AHeld;
}

// The same over members of a record: AInto starts as the held record and takes each member
// the person changed, each on its own.
template <typename TRecord, typename... TMembers>
void TakeChanged(TRecord &AInto, const TRecord &ATyped, const TRecord &AShown, TMembers... AMembers)
{
    ((Changed(ATyped.*AMembers, AShown.*AMembers) ? void(AInto.*AMembers = ATyped.*AMembers)
                                                   : void()),
     ...);
}

// Members that make one choice (a date's parts, a setting with its question): when the person
// changed any of them, all of them go as typed.
template <typename TRecord, typename... TMembers>
void TakeChangedTogether(TRecord &AInto, const TRecord &ATyped, const TRecord &AShown,
                         TMembers... AMembers)
{
    if ((Changed(ATyped.*AMembers, AShown.*AMembers) || ...))
        ((AInto.*AMembers = ATyped.*AMembers), ...);
}

} // namespace EditedCopy

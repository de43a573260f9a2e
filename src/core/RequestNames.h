// Every request the program sends to the server, in one table: the request layer sends no name
// that is missing here, so the table is the program's own list of what it asks.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// What a request is for; it decides who hears of its failure by default.
enum class TRequestRole {
    SignIn, // the sign-in's own steps: they go before the session is signed in
    Asked,  // a person asked for it (a change of what the server holds, a message, an offer
            // to a peer): its failure is told to that person
    Fetch,  // reads what the server holds, for the program
    Notice, // tells the server or a peer something that changes nothing kept
};

// Which connection carries it: the main one, or a sub-command connection of its own.
enum class TRequestChannel { Main, SubCmd };

struct TRequestName {
    const char *Name;
    TRequestRole Role;
    TRequestChannel Channel;
    // What a person asks for, in words ("添加%3成员", "%3" the team's word), or nullptr.
    const char *Words = nullptr;
    const char *TeamWord = nullptr;
    // Asked again unchanged right after its answer was lost, it is the same ask, which the
    // server must not take twice (a request sent, a member added, an entry made): it goes
    // with the lost one's key. Steps of a session (a call's invitation, which a later call
    // repeats word for word) and changes that set a value are not marked.
    bool Once = false;
};

namespace RequestNames {

// Every row, in the table's order.
const std::vector<TRequestName> &All();
// The row of a name, or nullptr.
const TRequestName *Find(QStringView AName);
// What a request a person asks for is, in the person's words ("添加群成员"); empty for the
// program's own requests.
QString Words(QStringView AName);

} // namespace RequestNames

// Every user setting of the client, in option objects stored as XML files.
#pragma once

class TConfigManager {
public:
    TConfigManager() = default;
};

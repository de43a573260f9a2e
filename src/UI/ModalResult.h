// The answers a modal window closes with, as the callers compare them.
#pragma once

enum TRyModalResult { mrNone = 0, mrOK = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

#pragma once

struct NoticedChange;

// The notice on the screen that tells of a changed address, as the change handling sees it.
// The window itself belongs to the user interface.
class ChangeNotice {
public:
    virtual ~ChangeNotice() = default;
    // Opens the notice from the shared state, or only brings forward one that is open.
    virtual void open_or_raise() = 0;
    // The same for a change seen a moment ago.
    virtual void open_or_raise_for(const NoticedChange& change) = 0;
};

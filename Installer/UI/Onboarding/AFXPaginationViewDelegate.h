#pragma once

class AFXPaginationView;

// Told when the pagination view selects a page: by a click or a next/previous request.
// Thread rule: main thread only.
class AFXPaginationViewDelegate {
public:
    virtual ~AFXPaginationViewDelegate() = default;
    virtual void paginationViewDidSelectPage(AFXPaginationView* paginationView, int pageIndex,
                                             bool isUserAction) = 0;
};

#pragma once

#include "Platform/Foundation/URL.h"

// The events of a watched file-system item, with the platform's vnode bits.
enum KTFileEventFlags : unsigned long {
    KTFileEventDelete = 1,
    KTFileEventWrite = 2,
    KTFileEventExtend = 4,
    KTFileEventAttributes = 8,
    KTFileEventLinkCount = 16,
    KTFileEventRename = 32,
    KTFileEventRevoke = 64,
    KTFileEventAll = 127,
};

// Hears what happened to a watched item. Every operation is optional: the defaults do
// nothing. `url` is the item's file reference URL; paths are file path URLs.
// Thread rule: a KTFileMonitor calls its observers on a queue of its own that targets the
// global utility queue, one call at a time and in event order; KTFileMonitoringManager calls
// them on its internal queue. An observer must not block either for long.
class KTFileObserver {
public:
    virtual ~KTFileObserver() = default;

    virtual void didChangeWithFlags(unsigned long flags, const pf::URL& url) { (void)flags, (void)url; }
    virtual void didDeleteFileAtURL(const pf::URL& url, const pf::URL& oldFilePathURL) {
        (void)url, (void)oldFilePathURL;
    }
    virtual void didWriteToFileAtURL(const pf::URL& url) { (void)url; }
    virtual void didExtendFileAtURL(const pf::URL& url) { (void)url; }
    virtual void didChangeAttributesOfFileAtURL(const pf::URL& url) { (void)url; }
    virtual void didChangeLinkCountOfFileAtURL(const pf::URL& url) { (void)url; }
    virtual void didRevokeFileAtURL(const pf::URL& url) { (void)url; }
    virtual void didMoveFileAtURL(const pf::URL& url, const pf::URL& fromFilePathURL, const pf::URL& toFilePathURL) {
        (void)url, (void)fromFilePathURL, (void)toFilePathURL;
    }
    // The watch has ended (the item was deleted or its file system unmounted).
    virtual void didInvalidateObservationOfFileAtURL(const pf::URL& url) { (void)url; }
};

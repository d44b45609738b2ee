// SPDX-License-Identifier: GPL-3.0-or-later
// The volume events: GIO's shares are asked on a worker, and an answer that
// comes after the window has read its volumes still reaches them, announced
// as a mount (and as an unmount once a later answer leaves a share out).
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "browserstate/services.h"
#include "support.h"

using namespace brindlex;
using bxtest::settle;
using bxtest::waitUntil;

namespace {
// The announcements of `volume` alone: other tests may mount and unmount
// their own volumes meanwhile, which the monitor announces too.
int announced(const QSignalSpy& spy, const QByteArray& volume) {
    int n = 0;
    for (const QList<QVariant>& args : spy)
        if (args.at(0).toByteArray() == volume) ++n;
    return n;
}
}  // namespace

TEST(VolumeEvents, SharesAnsweredLaterJoinTheVolumesAndAreAnnounced) {
    const QByteArray share = "/run/user/1000/gvfs/smb-share:server=nas,share=photos";
    VolumeEvents& events = VolumeEvents::instance();
    settle(100);  // the first answer, from GIO, has come and gone
    QSignalSpy mounted(&events, &VolumeEvents::didMount);
    QSignalSpy unmounted(&events, &VolumeEvents::didUnmount);

    VolumeEvents::setShareLister([share] { return QList<QByteArray>{share}; });
    events.rescan();
    EXPECT_FALSE(events.shown().contains(share)) << "asked, not waited for";
    ASSERT_TRUE(waitUntil([&] { return announced(mounted, share) == 1; }));
    EXPECT_TRUE(events.shown().contains(share));
    EXPECT_TRUE(WindowServices::standard()->mountedVolumes().contains(share)) << "the windows' volumes";
    EXPECT_EQ(events.shown().first(), QByteArray("/")) << "the mount table's volumes come first";

    // The same answer again announces nothing.
    events.rescan();
    settle(100);
    EXPECT_EQ(announced(mounted, share), 1);
    EXPECT_EQ(announced(unmounted, share), 0);

    VolumeEvents::setShareLister([] { return QList<QByteArray>{}; });
    events.rescan();
    ASSERT_TRUE(waitUntil([&] { return announced(unmounted, share) == 1; }));
    EXPECT_FALSE(events.shown().contains(share));
    VolumeEvents::setShareLister({});
}

// The server's raw socket calls, on real sockets on 127.0.0.1.
#include "support/InheritableSocketProbe.h"
#include "support/TestSocket.h"
#include "server/SocketHandle.h"
#include "server/SocketIo.h"

#include <gtest/gtest.h>

using namespace lumo::server;

namespace
{
    // Some hosts start helper programs from other threads at any moment: a socket of LUMO's that
    // is not close-on-exec from the moment it exists can end up held open in such a program.
    TEST (SocketIo, EverySocketIsCloseOnExecFromTheMomentItIsMade)
    {
        auto result = socketio::ListenResult::busy;
        int waiting = -1, signalling = -1;
        std::unique_ptr<InheritableSocketProbe> probe;

        probe = std::make_unique<InheritableSocketProbe>();
        SocketHandle listener (socketio::listenOnLoopback (47100, result));
        ASSERT_TRUE (socketio::makePrivatePair (waiting, signalling));
        SocketHandle privateEnds[] { SocketHandle (waiting), SocketHandle (signalling) };
        EXPECT_EQ (probe->socketsMade(), 3);
        EXPECT_EQ (probe->inheritableWhenMade(), 0) << "the listener and the wake-up pair";

        TestSocket client (47100); // the test's own socket, not counted
        ASSERT_TRUE (client.isConnected());

        probe = std::make_unique<InheritableSocketProbe>();
        auto accepted = socketio::AcceptResult::failed;
        SocketHandle connection (socketio::acceptConnection (listener.get(), accepted));
        ASSERT_TRUE (connection.isOpen());
        EXPECT_EQ (probe->socketsMade(), 1);
        EXPECT_EQ (probe->inheritableWhenMade(), 0) << "an accepted connection";
    }
}

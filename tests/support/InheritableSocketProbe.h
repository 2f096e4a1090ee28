#pragma once

/** Counts, while a probe is open, the socket descriptors made in this process (socket, accept,
    accept4, socketpair) and how many of them a program started by fork and exec would inherit:
    those not close-on-exec the moment they were made. A flag set by a later call leaves a window
    in which another thread's fork hands the socket on. The calls reach InheritableSocketProbe.cpp
    through the linker's --wrap (tests/CMakeLists.txt). */
class InheritableSocketProbe
{
public:
    InheritableSocketProbe();
    ~InheritableSocketProbe();

    int socketsMade() const;
    int inheritableWhenMade() const;

private:
    int madeAtStart;
    int inheritableAtStart;
};

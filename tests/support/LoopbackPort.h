#pragma once
// A free UDP port on the loopback interface, for tests that send to themselves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// A port that no socket holds at the moment of asking (UDP, or TCP with SOCK_STREAM).
inline uint16_t FreeLoopbackPort(int type = SOCK_DGRAM) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Sends the datagrams to 127.0.0.1:port in this order, from a thread of its own, after a
// moment for the receiver to open.
inline std::thread StartScriptedSender(std::vector<std::vector<uint8_t>> datagrams, uint16_t port) {
    return std::thread([datagrams = std::move(datagrams), port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (size_t i = 0; i < datagrams.size(); ++i) {
            ::sendto(fd, datagrams[i].data(), datagrams[i].size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fd);
    });
}

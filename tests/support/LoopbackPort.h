#pragma once
// Loopback helpers for tests that talk to themselves: a free port, a UDP sender, an HTTP request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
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

struct SHttpAnswer {
    int status = 0;
    std::string body;
};

// One HTTP/1.0 request to 127.0.0.1:port, with a time limit on every step.
inline SHttpAnswer HttpRequest(uint16_t port, const std::string& method, const std::string& path) {
    SHttpAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return answer;
    }
    const std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                                (method == "POST" ? "Content-Length: 4\r\n\r\nbody" : "\r\n");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    if (text.rfind("HTTP/1.", 0) == 0 && text.size() > 12) answer.status = std::atoi(text.c_str() + 9);
    const size_t body = text.find("\r\n\r\n");
    if (body != std::string::npos) answer.body = text.substr(body + 4);
    return answer;
}

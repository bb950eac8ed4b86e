// A session manager for tests, with libSM's manager side: it takes one client, prints what the
// client does, one word a line ("registered", "interact-request", "interact-done",
// "interact-done-cancel", "save-done", "save-failed", "closed"), and reads orders from standard
// input: "save" asks the client to save before the session ends, letting it ask the user;
// "save-quiet" asks the same without leave to ask. Once the client is done, the manager ends
// the session ("die") or, when the client cancelled, tells it so ("shutdown-cancelled").
// The first line printed is SESSION_MANAGER=address, for the client's environment.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The client that save orders go to: set on registration, null before it and again after a close.
SmsConn client = nullptr;
// The user's cancel, kept from interactDone until saveYourselfDone, which acts on it and clears it
// so that it counts for one save.
bool cancelled = false;
std::vector<IceConn> connections;

void say(const char *word)
{
    std::printf("%s\n", word);
    // Standard output into a pipe is buffered, so without the flush a waiting test would not see
    // the word.
    std::fflush(stdout);
}

Status registerClient(SmsConn conn, SmPointer, char *previousId)
{
    std::free(previousId);
    char *id = SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    std::free(id);
    client = conn;
    say("registered");
    return 1;
}

void interactRequest(SmsConn conn, SmPointer, int)
{
    say("interact-request");
    SmsInteract(conn);
}

void interactDone(SmsConn, SmPointer, Bool cancelShutdown)
{
    cancelled = cancelShutdown;
    say(cancelShutdown ? "interact-done-cancel" : "interact-done");
}

// A client's own request for a save is ignored; saves start only from standard input.
void requestSaveYourself(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void saveYourselfPhase2Request(SmsConn conn, SmPointer)
{
    SmsSaveYourselfPhase2(conn);
}

void saveYourselfDone(SmsConn conn, SmPointer, Bool success)
{
    say(success ? "save-done" : "save-failed");
    // Only the cancel decides, not success: a client whose save failed is told to die as well.
    // After "interact-done-cancel" and "save-done" comes "shutdown-cancelled".
    if (cancelled) {
        SmsShutdownCancelled(conn);
        say("shutdown-cancelled");
    } else {
        SmsDie(conn);
        say("die");
    }
    cancelled = false;
}

void closeConnection(SmsConn conn, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    // The ICE connection must be fetched before SmsCleanUp frees conn. Negotiation is turned off
    // so that the close takes effect without asking the client.
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    std::erase(connections, ice);
    client = nullptr;
    say("closed");
}

void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    // libSM hands over both the properties and their array; nothing is stored, so both are freed
    // here.
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

// libSM uses only callbacks whose bit is in the mask, so a new callback needs its bit too.
Status newClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = requestSaveYourself;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

// Any local client may connect: the test's own programs are the only ones.
Bool anyHost(char *)
{
    return True;
}

} // namespace

int main()
{
    char error[256];
    // This comes before listening, as it registers the session protocol that connections then ask
    // for.
    if (!SmsInitialize("notice-tests", "1", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    std::string address;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], anyHost);
        char *id = IceGetListenConnectionString(listeners[i]);
        // Only a local transport is taken, the last one if there are several; with none the
        // address stays empty.
        if (std::strncmp(id, "local/", 6) == 0)
            address = id;
        std::free(id);
    }
    std::printf("SESSION_MANAGER=%s\n", address.c_str());
    std::fflush(stdout);

    std::string line;
    for (;;) {
        // Entry 0 is standard input, then come the listeners, then the connections: with two
        // listeners the first connection is entry 3. The list is rebuilt on each pass because
        // connections come and go.
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn conn : connections)
            fds.push_back({IceConnectionNumber(conn), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char c = 0;
            // One byte is read without stdio's buffer, so poll still reports the rest of a line.
            // End of input ends the program.
            if (::read(STDIN_FILENO, &c, 1) != 1)
                return 0;
            if (c != '\n') {
                line += c;
                continue;
            }
            // The two orders differ only in the interact style. An order given before a client has
            // registered is dropped.
            if (client && (line == "save" || line == "save-quiet"))
                SmsSaveYourself(client, SmSaveBoth, True,
                                line == "save" ? SmInteractStyleAny : SmInteractStyleNone, False);
            line.clear();
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[std::size_t(i) + 1].revents)
                continue;
            IceAcceptStatus status;
            if (IceConn conn = IceAcceptConnection(listeners[i], &status))
                connections.push_back(conn);
        }
        // The bound is the size of fds, since connections accepted just above were not polled in
        // this pass.
        for (std::size_t i = std::size_t(count) + 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            IceConn conn = connections[i - std::size_t(count) - 1];
            // The client went away without a close message, so closeConnection did not run. The
            // erase moves later connections down, hence the break; they are polled again.
            if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError) {
                IceSetShutdownNegotiation(conn, False);
                IceCloseConnection(conn);
                std::erase(connections, conn);
                client = nullptr;
                say("closed");
                break;
            }
        }
    }
}

/*
 * Tests a single pairing session without the server around it, on a descriptor taken from a plain
 * listener. The test creates the session, sets its callbacks before start, and then lets session
 * and phone run on its own thread through the waits. Both tests close the session before a pairing
 * is reported, one while it waits for a request and one while the token is being checked. Either
 * way the phone must receive nothing and the close must be reported once.
 */
#include "link/LumoJson.h"
#include "link/LumoPairingSession.h"
#include "link/LumoTLSIdentity.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>

using namespace tavrel;

namespace {

// Hands over the raw descriptor of each accepted connection, as the pairing server does.
class DescriptorServer : public QTcpServer {
public:
    std::vector<qintptr> accepted;

protected:
    // Does not call the base class, so Qt makes no socket of its own for the connection. The
    // descriptor stays free for the QSslSocket that the test attaches to it.
    void incomingConnection(qintptr descriptor) override { accepted.push_back(descriptor); }
};

// Returns an empty text for a successful send and the error's message otherwise. The callback
// writes to a local variable by reference, so this works only because the completion runs before
// send returns; the initial text reveals one that did not run.
QString failureOf(const std::shared_ptr<LumoPairingSession>& session) {
    QString text = QStringLiteral("no completion");
    session->send(LumoFrame(LumoHeader(1, "S", "clipboard.text", std::nullopt, std::nullopt), "x"),
                  [&](std::exception_ptr error) {
                      try {
                          if (error) std::rethrow_exception(error);
                          text.clear();
                      } catch (const std::exception& e) {
                          text = QString::fromUtf8(e.what());
                      }
                  });
    return text;
}

}  // namespace

TEST(LumoPairingSession, SendsNothingBeforePairingAndClosesOnce) {
    DescriptorServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(test::waitFor([&] { return !listener.accepted.empty(); }));

    auto* socket = new QSslSocket;
    ASSERT_TRUE(socket->setSocketDescriptor(listener.accepted.front()));
    QThreadPool checks;
    auto session = LumoPairingSession::create(socket, std::make_shared<LumoPairingGate>(QString(43, u'T'),
                                                                                       PairingClock::now() + std::chrono::minutes(1)),
                                              std::chrono::seconds(15), checks);
    int closes = 0;
    session->onClose = [&] { ++closes; };
    session->start();

    EXPECT_EQ(session->state(), LumoPairingSession::State::waiting);
    // The completion runs at once, inside send.
    EXPECT_EQ(failureOf(session), QStringLiteral("设备尚未配对"));

    session->close();
    // Closing again must be harmless: the count stays at 1, both here and after the phone has seen
    // the connection end.
    session->close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(session->state(), LumoPairingSession::State::closed);
    EXPECT_EQ(failureOf(session), QStringLiteral("设备尚未配对"));
    ASSERT_TRUE(test::waitFor([&] { return phone.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(phone.readAll(), QByteArray());
    EXPECT_EQ(closes, 1);
}

// The session is closed (as by the time-out or a stop) right when it starts checking the
// token: the gate's late admission writes nothing and reports no pairing, and the token is spent.
TEST(LumoPairingSession, ALateAdmissionAfterACloseDoesNothing) {
    const LumoTLSIdentity identity = LumoTLSIdentity::generate(QStringLiteral("127.0.0.1"));
    const LumoPairingOffer offer = LumoPairingOffer::create();
    DescriptorServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    // Declared before the session, so it is destroyed after it, and its destructor waits for a
    // check that is still running.
    QThreadPool checks;

    QSslSocket phone;
    QSslConfiguration trust = phone.sslConfiguration();
    // The phone has to trust the certificate generated for this test. Otherwise its verification
    // fails, encrypted is never emitted and the request is never sent.
    trust.setCaCertificates({identity.certificate()});
    phone.setSslConfiguration(trust);
    const QByteArray request = LumoFrameCodec::encode(
        LumoFrame(LumoHeader(1, "R", "pair.request", std::nullopt, std::nullopt), json::write({{"token", offer.token()}})));
    QObject::connect(&phone, &QSslSocket::encrypted, [&] { phone.write(request); });
    phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    ASSERT_TRUE(test::waitFor([&] { return !listener.accepted.empty(); }));

    auto* socket = new QSslSocket;
    ASSERT_TRUE(socket->setSocketDescriptor(listener.accepted.front()));
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificate(identity.certificate());
    configuration.setPrivateKey(identity.identity().privateKey);
    // The server side asks the phone for no certificate; the phone proves itself with the token.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    auto session = LumoPairingSession::create(socket, offer.gate(), std::chrono::seconds(15), checks);
    int closes = 0, pairings = 0;
    QString sendWhileChecking;
    session->onClose = [&] { ++closes; };
    session->onPaired = [&] { ++pairings; };
    session->start();
    // Runs right after the session's own reading, in the same signal emission.
    QObject::connect(socket, &QSslSocket::readyRead, [&] {
        // Skips reads that leave the session in another state, such as one with an incomplete
        // request. After the close below the state is no longer checking, so the block does not
        // run twice.
        if (session->state() != LumoPairingSession::State::checking) return;
        sendWhileChecking = failureOf(session);
        session->close();
    });

    // Waiting for consumed as well makes sure that the gate really admitted the token after the
    // close. Without it the test could end before the late answer existed.
    ASSERT_TRUE(test::waitFor([&] { return closes == 1 && offer.gate()->consumed(); }));
    ASSERT_TRUE(test::waitFor([&] { return phone.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(phone.readAll(), QByteArray());
    EXPECT_EQ(sendWhileChecking, QStringLiteral("设备尚未配对"));
    EXPECT_EQ(pairings, 0);
    EXPECT_EQ(closes, 1);
}

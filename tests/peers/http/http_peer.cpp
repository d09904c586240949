#include "tests/peers/http/http_peer.h"

#include <QTcpSocket>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace peers {

THttpPeer::THttpPeer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &THttpPeer::OnConnection);
}

bool THttpPeer::Listen(const QHostAddress& addr, quint16 port) { return server_.listen(addr, port); }

void THttpPeer::OnConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        auto buf = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
            *buf += s->readAll();
            for (;;) {
                const qsizetype end = buf->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                THttpRequest req;
                const QList<QByteArray> lines = buf->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                req.method = first.value(0);
                req.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        req.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
                }
                const qsizetype len = req.headers.value("content-length", "0").toLongLong();
                if (buf->size() < end + 4 + len)
                    return;
                req.body = buf->mid(end + 4, len);
                buf->remove(0, end + 4 + len);
                requests_.append(req);
                emit Received(req);
                const QByteArray path = req.path.split('?').value(0);
                const TRule rule = rules_.value(path, default_);
                switch (rule.reply) {
                case Reply::Hang:
                    return;  // never answers; the client must give up
                case Reply::Close:
                    s->disconnectFromHost();
                    return;
                default:
                    break;
                }
                const QByteArray status = rule.reply == Reply::Ok            ? "200 OK"
                                          : rule.reply == Reply::NotFound    ? "404 Not Found"
                                                                             : "500 Internal Server Error";
                QByteArray answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + rule.type +
                                    "\r\nContent-Length: " + QByteArray::number(rule.body.size()) + "\r\n\r\n" +
                                    rule.body;
                s->write(answer);
            }
        });
    }
}

QByteArray MakeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[static_cast<size_t>(x) * 3] = r;
        row[static_cast<size_t>(x) * 3 + 1] = g;
        row[static_cast<size_t>(x) * 3 + 2] = b;
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray data(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&c);
    free(out);
    return data;
}

}  // namespace peers

/*
 * Makes a new key and a certificate signed with that same key, and returns both as one PEM text.
 * makeIdentityPem() creates the OpenSSL objects, lets fillCertificate() set and sign the fields,
 * then writes key and certificate into a memory BIO. A failure at any step gives an empty array.
 */
#include "CertificateMaker.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace peerlink {

namespace {

// Ties the OpenSSL free function to the pointer's type, so an early return releases whatever was
// already made.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Memory = std::unique_ptr<BIO, Deleter<BIO_free>>;

constexpr long dayInSeconds = 24 * 60 * 60;
// 100 years of 365.25 days.
constexpr int centuryInDays = 36525;

bool fillCertificate(X509* certificate, EVP_PKEY* key) {
    // A random serial, as RFC 5280 asks of distinct certificates by the same issuer name.
    const Number serial(BN_new());
    // At most 63 bits keeps the serial non-negative and within 8 bytes.
    if (!serial || !BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)))
        return false;
    // The certificate owns this name, so the entry added below changes its subject directly.
    // Signing comes last because the signature covers the fields set before it.
    X509_NAME* name = X509_get_subject_name(certificate);
    const auto* commonName = reinterpret_cast<const unsigned char*>("Lemora");
    // Valid from a day back, for a peer whose clock is behind.
    return X509_set_version(certificate, 2) &&
           X509_gmtime_adj(X509_getm_notBefore(certificate), -dayInSeconds) &&
           X509_time_adj_ex(X509_getm_notAfter(certificate), centuryInDays, 0, nullptr) &&
           X509_set_pubkey(certificate, key) &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) &&
           X509_set_issuer_name(certificate, name) && X509_sign(certificate, key, EVP_sha256()) > 0;
}

} // namespace

QByteArray makeIdentityPem() {
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    const Memory pem(BIO_new(BIO_s_mem()));
    if (!key || !certificate || !pem || !fillCertificate(certificate.get(), key.get()))
        return {};
    // The traditional "EC PRIVATE KEY" form, which every reader of EC keys takes.
    if (!PEM_write_bio_PrivateKey_traditional(pem.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                              nullptr) ||
        !PEM_write_bio_X509(pem.get(), certificate.get()))
        return {};
    // This will point into the BIO's own buffer, so the bytes are copied out before pem is freed.
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem.get(), &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

} // namespace peerlink

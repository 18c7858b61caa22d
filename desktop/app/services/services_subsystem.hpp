#pragma once
// The online QSL and lookup services as a subsystem: the svc_ commands, each on the pool of
// asynchronous commands. They keep nothing between calls but the QRZ XML session key;
// credentials come as arguments, and svc_upload's key from the credential store.
#include "credentials.hpp"
#include "qrz_xml_client.hpp"
#include "service_http.hpp"
#include "subsystem.hpp"

namespace wyr::services {

class ServicesSubsystem : public Subsystem {
public:
    // `credentials` outlives the subsystem's commands; tests give a short `profile`.
    explicit ServicesSubsystem(CredentialStore& credentials, ServiceProfile profile = {});

    std::string_view name() const override { return "services"; }
    CommandList commands() override;

private:
    CredentialStore& credentials_;
    const ServiceProfile profile_;
    // The QRZ XML service's key of the run, shared by every lookup and the login test.
    QrzXmlSession qrz_session_;
};

}  // namespace wyr::services

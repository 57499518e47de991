/*
 * Stores credential blobs in the Secret Service through libsecret's synchronous calls. Every call
 * connects afresh, and ServiceRef drops the service reference at scope end. Each item is found by
 * one schema attribute, target, built into a hash table that AttributesRef frees. Values are
 * stored as binary content, and GError messages become the failure text.
 */
#include "os/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <string>

namespace qm::os {

namespace {

const SecretSchema& schema() {
    // Items are matched by the schema name and the target attribute; the entry with a null name
    // ends the attribute list.
    static const SecretSchema value = {
        "io.quillmarch.Credential",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
    };
    return value;
}

// Blobs are arbitrary bytes: the content type keeps the service from treating them as text.
constexpr const char* blob_type = "application/octet-stream";

std::string error_text(GError* error) {
    if (!error) return "unknown Secret Service failure";
    std::string text = error->message ? error->message : "";
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
    if (text.empty()) text = "Secret Service error " + std::to_string(error->code);
    // Takes ownership of the error: callers must not free it afterwards.
    g_error_free(error);
    return text;
}

struct ServiceRef {
    SecretService* service = nullptr;
    ~ServiceRef() {
        if (service) g_object_unref(service);
    }
};

struct AttributesRef {
    GHashTable* table;
    explicit AttributesRef(const std::string& target)
        : table(secret_attributes_build(&schema(), "target", target.c_str(), nullptr)) {}
    ~AttributesRef() { g_hash_table_unref(table); }
};

// The shared connection with an encrypted transfer session, so secrets never cross the bus in clear
// when the service offers encryption.
Result<SecretService*> connect(ServiceRef& ref) {
    GError* error = nullptr;
    ref.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!ref.service) return fail(error_text(error));
    // An error reported alongside a service is freed and otherwise ignored.
    if (error) g_error_free(error);
    return ref.service;
}

class SecretServiceStore : public CredentialStore {
public:
    Result<std::optional<SecretBytes>> read(std::string_view target) override {
        ServiceRef ref;
        SecretService* service = QM_TRY(connect(ref));
        AttributesRef attributes{std::string(target)};
        GError* error = nullptr;
        SecretValue* value = secret_service_lookup_sync(service, &schema(), attributes.table, nullptr, &error);
        // On failure any value that came back is dropped too.
        if (error) {
            if (value) secret_value_unref(value);
            return fail(error_text(error));
        }
        // No item for the target is not an error but an empty answer.
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        // libsecret keeps the value in memory it wipes on release.
        SecretBytes blob(std::span(reinterpret_cast<const unsigned char*>(data), length));
        secret_value_unref(value);
        return std::optional(std::move(blob));
    }

    Status write(std::string_view target, std::span<const unsigned char> blob) override {
        ServiceRef ref;
        SecretService* service = QM_TRY(connect(ref));
        const std::string name(target);
        AttributesRef attributes{name};
        // The value copies the bytes into libsecret's wiped memory.
        SecretValue* value =
            secret_value_new(reinterpret_cast<const gchar*>(blob.data()), gssize(blob.size()), blob_type);
        GError* error = nullptr;
        // The target also serves as the item's label.
        gboolean stored = secret_service_store_sync(service, &schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                    name.c_str(), value, nullptr, &error);
        secret_value_unref(value);
        // A false return with no error gets the generic failure text from error_text with a null
        // error.
        if (!stored || error) return fail(error_text(error));
        return {};
    }

    Status remove(std::string_view target) override {
        ServiceRef ref;
        SecretService* service = QM_TRY(connect(ref));
        AttributesRef attributes{std::string(target)};
        GError* error = nullptr;
        // False without an error means there was nothing to delete.
        secret_service_clear_sync(service, &schema(), attributes.table, nullptr, &error);
        if (error) return fail(error_text(error));
        return {};
    }
};

}  // namespace

// Returns a new store on each call; the store holds no connection between calls.
std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace qm::os

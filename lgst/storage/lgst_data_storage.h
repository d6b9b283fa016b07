#pragma once
// lgst_data_storage: what the channel storage needs of the place where a channel's blocks live
// (one implementation: lgst_data_storage_file, pairs of data and index files). A returned block
// belongs to the caller.
#include "lgst/processing/channels/lgst_confdb.h"
#include "lgst/storage/files/lgst_file_formats.h"
#include "lgst/storage/lgst_data_block.h"

#include <list>
#include <memory>

namespace norvane::lgst::storage {

using files::s_written;

class lgst_data_storage {
public:
    explicit lgst_data_storage(const channel_config* record)
        : m_record(record), m_gid(record ? record->gid : 0), m_type_letter(record ? record->type : QString())
    {
    }
    virtual ~lgst_data_storage() = default;
    lgst_data_storage(const lgst_data_storage&) = delete;
    lgst_data_storage& operator=(const lgst_data_storage&) = delete;

    // Answers an empty list (nothing asks for it).
    virtual std::list<std::unique_ptr<lgst_data_block>> read_blocks(std::int64_t from, std::int64_t to) { return {}; }
    // The first stored block that ends at or after `from` and begins at or before `to`.
    virtual std::unique_ptr<lgst_data_block> read_block(std::int64_t from, std::int64_t to) = 0;
    // The stored block after `block` (a block this storage read), also in the following pair.
    virtual std::unique_ptr<lgst_data_block> read_next_block(const lgst_data_block& block) = 0;
    virtual void* reserved(void*) { return nullptr; }
    // Writes the block's new bytes and its index entry; see lgst_data_storage_file.
    virtual s_written write(lgst_data_block* block) = 0;
    // The last block of the pair being written, as stored (placed, to be continued).
    virtual std::unique_ptr<lgst_data_block> read_last_block() = 0;

protected:
    const channel_config* m_record;
    std::uint32_t m_gid;
    QString m_type_letter;
};

} // namespace norvane::lgst::storage

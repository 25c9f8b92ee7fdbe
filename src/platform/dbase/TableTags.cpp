// The production index of a table: tags, current order and seeks.
#include "platform/Error.h"
#include "platform/dbase/DbfLayout.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableFiles.h"
#include "platform/dbase/TableState.h"

namespace km::dbase {

namespace fs = std::filesystem;

// Makes the table without tags first, then reopens it and adds the tags one at a time. A tag that
// throws therefore leaves the table on disk, with the tags before it already added.
void Table::create(const fs::path& table, std::vector<FieldDef> fields, const std::vector<TagDef>& tags)
{
    create(table, std::move(fields));
    if (tags.empty())
        return;
    Table t = open(table);
    for (const TagDef& tag : tags)
        t.addTag(tag);
    t.close();
}

// With no record number only eof is set: cursor and bof keep their values, so a miss from record 5
// leaves cursor at 5 with eof true.
void Table::positionAt(std::optional<std::uint32_t> recordNo)
{
    if (recordNo) {
        m->cursor = *recordNo;
        m->eof = m->bof = false;
    } else {
        m->eof = true;
    }
}

std::vector<TagDef> Table::tags() const
{
    return m->production ? m->production->tags() : std::vector<TagDef>{};
}

void Table::addTag(const TagDef& tag)
{
    m->requireWritable();
    m->requireBrowse();
    if (!m->production) {
        // The state takes the new index only once its first tag is built, so a throw from addTag
        // leaves the table without one. The raw pointer is read before the move, which empties the
        // local owner.
        auto index = std::make_unique<ProductionIndex>(*this, companionPath(m->path, ".MDX"),
                                                       std::vector<TagDef>{}, false);
        index->addTag(*this, tag);
        m->production = index.get();
        m->index = std::move(index);
    } else {
        m->production->addTag(*this, tag);
    }
    // Needed once per table. The flag goes to the file, to the raw header bytes that later
    // rewrites reuse, and to the parsed header, which must all agree.
    if (!m->header.productionIndex) {
        const std::uint8_t flag = 1;
        m->writeAt(layout::kProductionIndexAt, std::span(&flag, 1));
        m->headerBytes[layout::kProductionIndexAt] = 1;
        m->header.productionIndex = true;
    }
    m->production->flush();
}

void Table::deleteTag(std::string_view name)
{
    m->requireWritable();
    m->requireBrowse();
    if (!m->production)
        throw Error(m->tableName() + ": the table has no index tag " + std::string(name));
    m->production->deleteTag(name);
    m->production->flush();
}

void Table::setTag(std::string_view name)
{
    m->requireBrowse();
    if (!m->production)
        throw Error(m->tableName() + ": the table has no index tag " + std::string(name));
    m->production->setCurrent(name);
}

// Without an index the rows are already in natural order, so this is no error, unlike setTag.
void Table::setNaturalOrder()
{
    m->requireBrowse();
    if (m->production)
        m->production->setCurrent(std::nullopt);
}

// Empty both without an index and while natural order is in force.
std::optional<std::string> Table::currentTag() const
{
    if (!m->production || !m->production->current())
        return std::nullopt;
    return m->production->current()->def.name;
}

bool Table::seek(std::string_view key)
{
    m->requireBrowse();
    if (!m->production)
        throw Error(m->tableName() + ": a seek needs a current index tag");
    const auto found = m->production->seek(key, false);
    // A miss moves nothing: cursor, eof and bof stay as they were.
    if (found)
        positionAt(found);
    return found.has_value();
}

bool Table::seek(double key)
{
    m->requireBrowse();
    if (!m->production)
        throw Error(m->tableName() + ": a seek needs a current index tag");
    const auto found = m->production->seek(key, false);
    if (found)
        positionAt(found);
    return found.has_value();
}

bool Table::seekNearest(std::string_view key)
{
    m->requireBrowse();
    if (!m->production)
        throw Error(m->tableName() + ": a seek needs a current index tag");
    const auto found = m->production->seek(key, true);
    // Unlike seek, a miss here is passed on too and puts the table at eof.
    positionAt(found);
    return found.has_value();
}

} // namespace km::dbase

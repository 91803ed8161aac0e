#pragma once
// Where a scene came from. Origins are shared by descriptors and compared to
// tell whether two descriptors name the same scene; the data monitor keeps
// copies (clone) that no longer depend on the descriptor they came from.

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <string>

namespace Libraries::Scenes::Descriptor {

class SceneOrigin {
public:
    static constexpr int kFileOrigin = 0;

    explicit SceneOrigin(int originType) noexcept : m_originType(originType) {}
    virtual ~SceneOrigin();

    int originType() const noexcept { return m_originType; }

    // An independent copy of the origin with its full type.
    virtual std::shared_ptr<SceneOrigin> clone() const = 0;
    bool isEqual(const std::shared_ptr<const SceneOrigin>& other) const { return isEqual(other.get()); }
    // Whether `other` names the same scene; false for null.
    virtual bool isEqual(const SceneOrigin* other) const = 0;

protected:
    SceneOrigin(const SceneOrigin&) = default;
    SceneOrigin& operator=(const SceneOrigin&) = default;

private:
    int m_originType;
};

using SceneOriginPtr = std::shared_ptr<SceneOrigin>;

// A scene file, with its last write time when the scene was read or written.
class FileSceneOrigin : public SceneOrigin {
public:
    FileSceneOrigin(std::wstring path, boost::posix_time::ptime lastWriteTime);
    FileSceneOrigin(const FileSceneOrigin&) = default;
    ~FileSceneOrigin() override;

    const std::wstring& path() const noexcept { return m_path; }
    // Not-a-date-time until set.
    const boost::posix_time::ptime& lastWriteTime() const noexcept { return m_lastWriteTime; }

    std::shared_ptr<SceneOrigin> clone() const override;
    // Another file origin whose path has the same components, each compared
    // without regard to case; the time is not compared.
    bool isEqual(const SceneOrigin* other) const override;
    using SceneOrigin::isEqual;

private:
    std::wstring m_path;
    boost::posix_time::ptime m_lastWriteTime;
};

} // namespace Libraries::Scenes::Descriptor

#pragma once

#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

// A request body that the server reads to its end but keeps only up to `keep` bytes of, so that a client
// sending too much still hears the answer while memory stays bounded. `received` counts every byte, `counted`
// every byte kept, also once `kept` has gone to the handler, and `held`, where set, the bytes kept now by all.
struct KeptBody {
    struct value_type {
        std::string kept;
        std::uint64_t received = 0;
        std::size_t keep = 0;
        std::size_t counted = 0;
        std::atomic<std::int64_t>* held = nullptr;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body)
        {
        }

        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec)
        {
            ec = {};
            const std::size_t before = body_.kept.size();
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                const std::size_t room = body_.keep - std::min(body_.keep, body_.kept.size());
                body_.kept.append(static_cast<const char*>(buffer.data()), std::min(room, buffer.size()));
            }
            const std::size_t added = body_.kept.size() - before;
            body_.counted += added;
            if (body_.held && added > 0)
                body_.held->fetch_add(std::int64_t(added), std::memory_order_relaxed);
            const std::size_t size = boost::beast::buffer_bytes(buffers);
            body_.received += size;
            return size;
        }

        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

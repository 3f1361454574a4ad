/**
 * @file
 * The catalogue: keeps what recordings sound like and names a clip that comes from anywhere in one
 * of them, with the place.
 *
 *     kzcat_catalogue* catalogue = NULL;
 *     kzcat_query* query = NULL;
 *     kzcat_result* result = NULL;
 *     kzcat_summary summary;
 *     kzcat_match match;
 *     const kzcat_format format = {KZ_STREAM_FORMAT_PCM16, 44100, 2, 0};
 *
 *     if (kzcat_open("music.kzc", KZCAT_ACCESS_READ, NULL, &catalogue) != KZCAT_OK) {
 *         return;                                        kzcat_get_error_text() says why
 *     }
 *     kzcat_query_create(&format, &query);
 *     while (bytes are at hand) {
 *         kzcat_query_feed(query, bytes, byte_count);
 *     }
 *     kzcat_query_finish(query);
 *     if (kzcat_recognise(catalogue, query, NULL, &result) == KZCAT_OK &&
 *         kzcat_result_get_summary(result, &summary) == KZCAT_OK &&
 *         summary.verdict == KZCAT_VERDICT_MATCH) {
 *         kzcat_result_get_match(result, 0, &match);     the best one
 *         printf("%s at %.1f s\n", match.source, match.offset);
 *     }
 *     kzcat_result_free(&result);
 *     kzcat_query_free(&query);
 *     kzcat_close(&catalogue);
 *
 * Tracks are added as trails: 43 bytes for a second of sound, made by a kzcat_builder from samples,
 * or read from a file that another machine wrote:
 *
 *     kzcat_builder_create(&format, NULL, &builder);
 *     kzcat_builder_feed(builder, bytes, byte_count);    as often as needed
 *     kzcat_builder_finish(builder, &trail);
 *     track.trail = trail;
 *     track.source.uri = "Music/song.flac";
 *     kzcat_add(catalogue, &track, 1, &added);           on disk when it returns
 *
 * Handles. Everything that a call creates is an opaque handle of the caller's, to be freed with its
 * own call, which sets the caller's pointer to null and accepts null. A handle outlives whatever it
 * was made from: a result stays valid after its catalogue was closed.
 *
 * Threads and processes. A catalogue handle may be used by any number of threads at once:
 * recognising runs in parallel, everything else takes turns. A query that was finished, a trail, a
 * track and a result never change and may be shared; a builder, a monitor and an unfinished query
 * belong to one thread at a time. No handle may be in use while it is freed. Any number of
 * processes may have a catalogue open; one of them writes at a time, and the others go on
 * reading. A second writer waits up to 10 s before it fails with KZCAT_ERROR_BUSY. A handle sees
 * what others have added or removed from its next call on. There is one exception: when another
 * handle or process gives a track that is there what answers documents, this one sees it after it
 * was opened again. Do not use a handle across fork().
 *
 * Failures. Every call that can fail returns a kzcat_status, and whatever fails has changed nothing
 * in the catalogue. kzcat_get_error_text() then has a sentence about this very failure, with what
 * would cure it. No call throws or ends the process, also when memory is short.
 *
 * Texts are NUL-terminated UTF-8, except sources, which are the bytes that they were added with.
 * Times are seconds unless a name says otherwise. Records that have a reserved array are cleared,
 * and filled with what is usual, by their initialize call; reserved fields stay 0.
 */
#ifndef KZCAT_H
#define KZCAT_H

#include "kzsdk/abs/base.h"
#include "kzsdk/stream/stream.h"

KZ_C_BEGIN

/* ---- Version --------------------------------------------------------------------------------- */

/** Version of these headers: it grows with incompatible changes, additions and corrections. */
#define KZCAT_VERSION_MAJOR 1
#define KZCAT_VERSION_MINOR 0
#define KZCAT_VERSION_PATCH 0

/** The three numbers as text: "MAJOR.MINOR.PATCH". */
#define KZCAT_VERSION "1.0.0"

/**
 * Version of the library that the program runs with, in the form of KZCAT_VERSION.
 *
 * @return A constant of the library: never free it.
 */
KZ_API const char* kzcat_get_version(void) KZ_NOEXCEPT;

/* ---- Status ---------------------------------------------------------------------------------- */

/** 0 is success, everything else one of the failures below. */
typedef uint32_t kzcat_status;

enum {
    /** Success. */
    KZCAT_OK = 0,
    /** Memory is short: free some and repeat the call. */
    KZCAT_ERROR_MEMORY = 1,
    /** A pointer is null, a number out of range, or a reserved field not 0: pass what the call
        states. */
    KZCAT_ERROR_INVALID_ARGUMENT = 2,
    /** The file is missing, may not be opened, or is no catalogue: correct the path, or open it
        with KZCAT_ACCESS_CREATE. */
    KZCAT_ERROR_CANNOT_OPEN = 3,
    /** A later version wrote the catalogue: update this library. */
    KZCAT_ERROR_NEWER_VERSION = 4,
    /** The features are of another profile and cannot be compared: make them again from the
        sound. */
    KZCAT_ERROR_OTHER_PROFILE = 5,
    /** The catalogue was opened for reading, or its file or folder may not be written: open it for
        writing, or change the permissions. */
    KZCAT_ERROR_READ_ONLY = 6,
    /** Another writer holds the catalogue: try again later. */
    KZCAT_ERROR_BUSY = 7,
    /** The disk or a quota is full: make room and repeat the call. */
    KZCAT_ERROR_FULL = 8,
    /** The catalogue is damaged: find out what with kzcat_verify(), and take what is whole into a
        new one with kzcat_merge(). */
    KZCAT_ERROR_DAMAGED = 9,
    /** There is no such track or source: list what there is. */
    KZCAT_ERROR_NOT_FOUND = 10,
    /** The bytes are no trail or no query document, or damaged ones: make them again. */
    KZCAT_ERROR_NOT_READABLE = 11,
    /** The format, rate or number of channels cannot be used: see kzcat_format. */
    KZCAT_ERROR_FORMAT = 12,
    /** The builder or query was finished already, or is not finished yet: create another one, or
        finish it first. */
    KZCAT_ERROR_ORDER = 13,
    /** The array or buffer is too small; the size needed was reported: pass one of that size. */
    KZCAT_ERROR_ROOM = 14,
    /** A progress or visiting function stopped the work: what was done before is kept. */
    KZCAT_ERROR_CANCELLED = 15,
    /** The system failed for another reason: the error text has it. */
    KZCAT_ERROR_FAILED = 16
};

/**
 * Describes a status in one English sentence: what went wrong in general, and what cures it.
 *
 * @return A constant of the library, never null. A number that is no status gets a sentence too.
 */
KZ_API const char* kzcat_status_text(kzcat_status status) KZ_NOEXCEPT;

/**
 * What went wrong in the last call of this library that failed in the calling thread, with names,
 * paths and a cure. A call that succeeds leaves the text alone.
 *
 * @return Empty when no call has failed yet; never null. It stays until another call of this thread
 *         fails. A text longer than 1023 bytes ends with "...".
 */
KZ_API const char* kzcat_get_error_text(void) KZ_NOEXCEPT;

/* ---- Handles and callbacks ------------------------------------------------------------------- */

/** An open catalogue. Opaque. */
typedef struct kzcat_catalogue kzcat_catalogue;
/** Sound on its way to a trail. Opaque. */
typedef struct kzcat_builder kzcat_builder;
/** What is stored of a recording. Opaque. */
typedef struct kzcat_trail kzcat_trail;
/** A clip to be recognised. Opaque. */
typedef struct kzcat_query kzcat_query;
/** What was recognised. Opaque. */
typedef struct kzcat_result kzcat_result;
/** A track of a catalogue with its tags and sources. Opaque. */
typedef struct kzcat_track kzcat_track;
/** A stream that is followed. Opaque. */
typedef struct kzcat_monitor kzcat_monitor;

/**
 * How far a long call is; called by the thread that made the call.
 *
 * @param context  As passed with the function.
 * @param done     Tracks done.
 * @param total    Tracks in all, as far as is known.
 * @return 1 to go on; 0 to stop: the call then fails with KZCAT_ERROR_CANCELLED.
 */
typedef uint8_t (*kzcat_progress)(void* context, uint64_t done, uint64_t total);

/* ---- Opening --------------------------------------------------------------------------------- */

/** How a catalogue is opened. */
enum {
    KZCAT_ACCESS_READ = 1,  /**< it must exist, and is not changed */
    KZCAT_ACCESS_WRITE = 2, /**< it must exist */
    KZCAT_ACCESS_CREATE = 3 /**< for writing; made when there is none */
};

/** How clips are looked up. */
enum {
    KZCAT_PLAN_MEASURED = 0, /**< whichever was measured to be faster for this catalogue */
    KZCAT_PLAN_SCAN = 1,     /**< every place of every track */
    KZCAT_PLAN_PARTS = 2     /**< through the table of parts of codes */
};

/** How an open catalogue behaves; filled by kzcat_initialize_settings(). */
typedef struct kzcat_settings {
    uint32_t plan;         /**< one of KZCAT_PLAN_..., KZCAT_PLAN_MEASURED at first */
    uint32_t index_file;   /**< 1 (at first): what makes look-ups in a large catalogue fast is kept
                                in a file beside it, named like it with ".idx" behind it, whatever
                                the access. It may be deleted at any time: that costs time, never
                                an answer. 0: none is read or written */
    uint32_t fall_back;    /**< 1 (at first): scan when the table of parts finds nothing */
    uint32_t index_from;   /**< codes from which on the index file is made; 0 (at first): as many as
                                it takes to be worth it, some 4 million or 3000 tracks */
    uint32_t partial;      /**< 0 (at first): recognising fails when a server that has some of the
                                tracks gives no answer. 1: those that do are enough, and
                                kzcat_summary says how many */
    uint32_t reserved[11]; /**< 0 */
} kzcat_settings;

/**
 * Fills settings with what is usual.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT when @p settings is null.
 */
KZ_API kzcat_status kzcat_initialize_settings(kzcat_settings* settings) KZ_NOEXCEPT;

/**
 * Opens a catalogue. Only what is needed is read: the index is opened, or built in memory, by the
 * first call that recognises.
 *
 * @param path      Of the file, such as "music.kzc"; or the address of a database on a PostgreSQL
 *                  server, "postgresql://USER:PASSWORD@HOST:PORT/DATABASE" or "postgres://...",
 *                  with all that libpq allows in it. Messages show it without the password. Null
 *                  makes an empty catalogue in memory, with KZCAT_ACCESS_CREATE only, which is gone
 *                  when it is closed.
 * @param access    One of KZCAT_ACCESS_...
 * @param settings  Null for what is usual; read only during the call.
 * @param[out] out_catalogue  The catalogue, which the caller closes with kzcat_close(); null on
 *                            failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_CANNOT_OPEN, KZCAT_ERROR_NEWER_VERSION,
 *         KZCAT_ERROR_OTHER_PROFILE, KZCAT_ERROR_READ_ONLY, KZCAT_ERROR_BUSY, KZCAT_ERROR_FULL,
 *         KZCAT_ERROR_DAMAGED, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_open(const char* path, uint32_t access, const kzcat_settings* settings,
                               kzcat_catalogue** out_catalogue) KZ_NOEXCEPT;

/**
 * Reports whether a path is the address of a server, and not the name of a file.
 *
 * @return 1 when kzcat_open() would look for a PostgreSQL server there, also in a build without
 *         PostgreSQL; 0 otherwise, also when @p path is null.
 */
KZ_API uint8_t kzcat_is_server_address(const char* path) KZ_NOEXCEPT;

/**
 * Writes a path as it may be shown to anyone: the passwords of an address are replaced by "***".
 * The path of a file stays as it is.
 *
 * @param path      As kzcat_open() takes it.
 * @param text      Room for @p capacity bytes; null, with a @p capacity of 0, asks for the size.
 * @param capacity  Of @p text.
 * @param[out] out_size  Bytes of the text, its NUL included.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ROOM when @p capacity is below the size;
 *         KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_show_path(const char* path, char* text, uint64_t capacity,
                                    uint64_t* out_size) KZ_NOEXCEPT;

/**
 * Closes a catalogue and sets the caller's pointer to null. Everything that was added is on disk
 * already. Results, trails, tracks and queries stay valid.
 *
 * @return 0, also when *catalogue_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p catalogue_ref
 *         is null.
 */
KZ_API kzcat_status kzcat_close(kzcat_catalogue** catalogue_ref) KZ_NOEXCEPT;

/** What became of the index file. */
enum {
    KZCAT_INDEX_NOT_OPEN = 0, /**< the index is not open */
    KZCAT_INDEX_CURRENT = 1,  /**< it serves; what came since it was made is searched beside it */
    KZCAT_INDEX_NONE = 2,     /**< there is none, nor would it be worth it, or none is wanted */
    KZCAT_INDEX_MISSING = 3,  /**< it would be worth it, but could not be made: its folder may not
                                   be written or is full, or tracks are damaged */
    KZCAT_INDEX_STALE = 4,    /**< more than a tenth of the catalogue or of it has changed since it
                                   was made, and it could not be made again */
    KZCAT_INDEX_UNUSABLE = 5  /**< it is damaged, of another version or catalogue, or may not be
                                   read; it was neither used nor made again */
};

/** What a catalogue holds. */
typedef struct kzcat_facts {
    uint64_t tracks;
    uint64_t codes;       /**< 64-bit codes of all trails, 5.383 for a second of sound */
    uint64_t index_bytes; /**< of the index file; 0 when there is none */
    double scan_ms;       /**< a look-up of 14.3 s by scan, as measured when the index was made; 0
                                when it was not */
    double parts_ms;      /**< the same by the table of parts */
    uint32_t plan;        /**< in use: KZCAT_PLAN_SCAN or KZCAT_PLAN_PARTS; 0 when the index is not
                                open */
    uint32_t index_state; /**< one of KZCAT_INDEX_... Answers are the same in each, but those of a
                                large catalogue come later in all but the first two that are open */
    uint64_t left_out;    /**< tracks that are not looked through, because their trails are
                                damaged; 0 when the index is not open */
    uint32_t reserved[8]; /**< 0 */
} kzcat_facts;

/**
 * Reports what a catalogue holds now.
 *
 * @param open_index  1: open or build the index first, so that the fields about it are filled; 0:
 *                    leave them 0 when no call has recognised anything yet.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_DAMAGED, KZCAT_ERROR_MEMORY or
 *         KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_get_facts(kzcat_catalogue* catalogue, uint8_t open_index,
                                    kzcat_facts* out_facts) KZ_NOEXCEPT;

/* ---- Trails ---------------------------------------------------------------------------------- */

/** How interleaved samples lie in memory. */
typedef struct kzcat_format {
    uint32_t format;      /**< one of KZ_STREAM_FORMAT_..., in the processor's byte order */
    uint32_t sample_rate; /**< hertz, 1 .. KZ_STREAM_MAX_RATE */
    uint32_t channels;    /**< 1 .. KZ_STREAM_MAX_CHANNELS */
    uint32_t reserved;    /**< 0 */
} kzcat_format;

/** What a builder makes; filled by kzcat_initialize_builder_settings(). */
typedef struct kzcat_builder_settings {
    uint32_t documents; /**< 1: also what answers query documents, 58.7 bytes for a second of sound
                                more; 0 at first */
    uint32_t reserved[15]; /**< 0 */
} kzcat_builder_settings;

/**
 * Fills settings with what is usual: a trail alone.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT when @p settings is null.
 */
KZ_API kzcat_status kzcat_initialize_builder_settings(kzcat_builder_settings* settings) KZ_NOEXCEPT;

/**
 * Creates a builder: sound in, a trail out. It needs no catalogue. Memory grows by 43 bytes for a
 * second of sound.
 *
 * @param format    Of the samples; read only during the call.
 * @param settings  Null for what is usual.
 * @param[out] out_builder  Freed by the caller with kzcat_builder_free(); null on failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_FORMAT or KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_builder_create(const kzcat_format* format,
                                         const kzcat_builder_settings* settings,
                                         kzcat_builder** out_builder) KZ_NOEXCEPT;

/**
 * Feeds what follows, any number of bytes, cut anywhere: the trail is the same to the bit.
 *
 * @param bytes       At any address; read only during the call. May be null when there are 0.
 * @param byte_count  Of @p bytes.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ORDER after kzcat_builder_finish();
 *         KZCAT_ERROR_MEMORY: sound may then be lost, so every later feed and finish fails too.
 */
KZ_API kzcat_status kzcat_builder_feed(kzcat_builder* builder, const void* bytes,
                                       uint64_t byte_count) KZ_NOEXCEPT;

/**
 * Gives the trail of what was fed so far; more may be fed afterwards. It is the beginning of the
 * trail that kzcat_builder_finish() will give, without what answers documents: a code is known
 * once the 0.37 s of sound that it stands for are.
 *
 * @param[out] out_trail  Freed by the caller with kzcat_trail_free(); null on failure. It may have
 *                        no codes yet.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ORDER after kzcat_builder_finish();
 *         KZCAT_ERROR_MEMORY: also when it was short in an earlier call with this builder.
 */
KZ_API kzcat_status kzcat_builder_get_trail(kzcat_builder* builder,
                                            kzcat_trail** out_trail) KZ_NOEXCEPT;

/**
 * Ends the sound and gives its trail. Bytes of an unfinished frame are left out.
 *
 * @param[out] out_trail  Freed by the caller with kzcat_trail_free(); null on failure. It has no
 *                        codes when there were fewer than 4096 samples at 11025 Hz.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ORDER when it was finished before;
 *         KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_builder_finish(kzcat_builder* builder,
                                         kzcat_trail** out_trail) KZ_NOEXCEPT;

/**
 * Frees a builder, finished or not, and sets the caller's pointer to null.
 *
 * @return 0, also when *builder_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p builder_ref is
 *         null.
 */
KZ_API kzcat_status kzcat_builder_free(kzcat_builder** builder_ref) KZ_NOEXCEPT;

/** What is known of a trail. */
typedef struct kzcat_trail_facts {
    uint64_t samples;           /**< of the recording, at sample_rate, to within 2 ms */
    uint64_t code_count;        /**< one code for every 2048 samples */
    uint32_t sample_rate;       /**< 11025 */
    uint32_t profile;           /**< names the features; only equal profiles can be compared */
    uint32_t answers_documents; /**< 1 when it was made with kzcat_builder_settings.documents */
    uint32_t reserved[9];       /**< 0 */
} kzcat_trail_facts;

/**
 * Reports what is known of a trail.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT when a pointer is null.
 */
KZ_API kzcat_status kzcat_trail_get_facts(const kzcat_trail* trail,
                                          kzcat_trail_facts* out_facts) KZ_NOEXCEPT;

/**
 * Copies the codes of a trail.
 *
 * @param codes     Room for @p capacity codes; null, with a @p capacity of 0, asks for the count.
 * @param[out] out_count  The number of codes there are, also when the room is too small; 0 on every
 *                        other failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ROOM when @p capacity is below the count.
 */
KZ_API kzcat_status kzcat_trail_get_codes(const kzcat_trail* trail, uint64_t* codes,
                                          uint64_t capacity, uint64_t* out_count) KZ_NOEXCEPT;

/**
 * Writes a trail as the bytes of a .kzt file: the same on every machine. What answers documents is
 * not part of it.
 *
 * @param bytes     Room for @p capacity bytes; null, with a @p capacity of 0, asks for the size.
 * @param[out] out_size  The bytes there are, also when the room is too small; 0 on every other
 *                       failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ROOM when @p capacity is below the size;
 *         KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_trail_write(const kzcat_trail* trail, void* bytes, uint64_t capacity,
                                      uint64_t* out_size) KZ_NOEXCEPT;

/**
 * Reads the bytes of a .kzt file. Bytes of any content are safe to pass.
 *
 * @param[out] out_trail  Freed by the caller with kzcat_trail_free(); null on failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_NOT_READABLE; KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_trail_read(const void* bytes, uint64_t byte_count,
                                     kzcat_trail** out_trail) KZ_NOEXCEPT;

/**
 * Cuts a part out of a trail. What answers documents is not part of it.
 *
 * @param first  Code at which the part begins.
 * @param count  Codes of the part; it ends with the trail when there are fewer.
 * @param[out] out_trail  Freed by the caller with kzcat_trail_free(); null on failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, also when @p first is behind the last code or @p count
 *         is 0; KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_trail_cut(const kzcat_trail* trail, uint64_t first, uint64_t count,
                                    kzcat_trail** out_trail) KZ_NOEXCEPT;

/** How two trails lie to each other and how well they agree there; in seconds. */
typedef struct kzcat_alignment {
    double offset; /**< of the first trail at which the second one begins, on average; negative when
                                  that is before it */
    double begin;  /**< of the second trail where the first stretch that agrees begins */
    double end;    /**< and where the last one ends */
    double compared;        /**< that lie on each other, silence not counted */
    double agreeing;        /**< of these, in stretches of 3 s of which at most 36 % of the bits
                                  differ */
    double error_rate;      /**< share of the compared bits that differ: 0 for equal trails, about
                                  0.5 by chance */
    double agreeing_rate;   /**< the same of the stretches that agree */
    double first_sounding;  /**< of the first trail that are not silence */
    double second_sounding; /**< of the second trail that are not silence */
    int64_t lag;            /**< code i of the second trail lies on code i + lag of the first */
    uint32_t found;         /**< 0 when the trails agree nowhere: then only the two lengths are
                                  filled; else 1 */
    uint32_t reserved[11];  /**< 0 */
} kzcat_alignment;

/**
 * Lays two trails over each other where most of them agrees, whichever is the longer one, and
 * follows a drift of the one against the other. Only recordings that run at the same speed to about
 * 1 % agree. Two trails of four minutes take about 2 ms.
 *
 * @return 0, also when they agree nowhere; KZCAT_ERROR_INVALID_ARGUMENT;
 *         KZCAT_ERROR_OTHER_PROFILE; KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_trail_align(const kzcat_trail* first, const kzcat_trail* second,
                                      kzcat_alignment* out_alignment) KZ_NOEXCEPT;

/** Stands for the errors of a code that is silence or lies on nothing. */
#define KZCAT_NOT_COMPARED 255

/**
 * Aligns two trails as kzcat_trail_align() does, and reports for each code of the second one in how
 * many of its 64 bits it differs from the code of the first one that it lies on.
 *
 * @param errors    Room for @p capacity numbers, 0 .. 64 or KZCAT_NOT_COMPARED; null, with a
 *                  @p capacity of 0, asks for the count.
 * @param[out] out_count  The codes of the second trail, also when the room is too small; 0 on every
 *                        other failure.
 * @return As kzcat_trail_align(); KZCAT_ERROR_ROOM when @p capacity is below the count.
 */
KZ_API kzcat_status kzcat_trail_get_bit_errors(const kzcat_trail* first, const kzcat_trail* second,
                                               uint8_t* errors, uint64_t capacity,
                                               uint64_t* out_count) KZ_NOEXCEPT;

/**
 * Copies what lets a trail answer query documents: 15 band energies, low band first, as 256 times
 * their logarithm to base 2, for each frame of 2.97 s, one of which begins every 0.51 s.
 *
 * @param bands     Room for @p capacity numbers; null, with a @p capacity of 0, asks for the count.
 * @param[out] out_count  The numbers there are, also when the room is too small; 0 for a trail that
 *                        does not answer documents, and on every other failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ROOM when @p capacity is below the count.
 */
KZ_API kzcat_status kzcat_trail_get_document_bands(const kzcat_trail* trail, uint16_t* bands,
                                                   uint64_t capacity,
                                                   uint64_t* out_count) KZ_NOEXCEPT;

/**
 * Makes a copy of a trail that answers query documents by these band energies, as
 * kzcat_trail_get_document_bands() gave them for the same recording.
 *
 * @param bands  @p count of them, read only during the call. May be null when there are 0: the copy
 *               then answers no documents.
 * @param[out] out_trail  Freed by the caller with kzcat_trail_free(); null on failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, also when the trail is longer or shorter than these
 *         bands; KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_trail_create_with_document_bands(const kzcat_trail* trail,
                                                           const uint16_t* bands, uint64_t count,
                                                           kzcat_trail** out_trail) KZ_NOEXCEPT;

/**
 * Frees a trail and sets the caller's pointer to null.
 *
 * @return 0, also when *trail_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p trail_ref is null.
 */
KZ_API kzcat_status kzcat_trail_free(kzcat_trail** trail_ref) KZ_NOEXCEPT;

/* ---- Adding and removing --------------------------------------------------------------------- */

/** Bytes of the SHA-256 of a file. */
#define KZCAT_HASH_SIZE 32

/** A tag of a track. */
typedef struct kzcat_tag {
    const char* name;  /**< "title", "artist", "album", ...: in lower case */
    const char* value; /**< UTF-8 */
} kzcat_tag;

/** A file or other place that a track came from. */
typedef struct kzcat_source {
    const char* uri;  /**< the path as it was added; any text that is not empty */
    int64_t size;     /**< of the file in bytes; -1 when it is none */
    int64_t mtime_ns; /**< when it was changed last, in nanoseconds since 1970; -1 when unknown */
    const uint8_t* hash; /**< KZCAT_HASH_SIZE bytes, the SHA-256 of the file; null when unknown */
} kzcat_source;

/** A track to be added; everything is read only during the call. */
typedef struct kzcat_new_track {
    const kzcat_trail* trail;
    kzcat_source source;
    const kzcat_tag* tags; /**< may be null when there are 0 */
    uint64_t tag_count;
} kzcat_new_track;

/** What became of a track that was to be added. */
typedef struct kzcat_added {
    int64_t track;     /**< its id, above 0; never given out twice, also after it was removed */
    uint32_t is_new;   /**< 0 when a track with the very same codes was there: it has one source
                            more now, and the tags whose names it lacked */
    uint32_t reserved; /**< 0 */
} kzcat_added;

/**
 * Adds tracks, all of them or none. When it returns they are on disk and survive a loss of power.
 * Several at once take hardly longer than one.
 *
 * A source that the catalogue has already moves to the track that is added, and the track that had
 * it is removed when that was its last one.
 *
 * @param tracks  @p count of them.
 * @param[out] out_added  Room for @p count records, in the same order; may be null.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, also for a trail without codes;
 *         KZCAT_ERROR_OTHER_PROFILE, KZCAT_ERROR_READ_ONLY, KZCAT_ERROR_BUSY, KZCAT_ERROR_FULL,
 *         KZCAT_ERROR_DAMAGED, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_add(kzcat_catalogue* catalogue, const kzcat_new_track* tracks,
                              uint64_t count, kzcat_added* out_added) KZ_NOEXCEPT;

/** A track as another catalogue kept it; everything is read only during the call. */
typedef struct kzcat_stored_track {
    const kzcat_trail* trail;
    const kzcat_source* sources; /**< may be null when there are 0 */
    uint64_t source_count;
    const kzcat_tag* tags; /**< may be null when there are 0 */
    uint64_t tag_count;
    int64_t added;        /**< when, in seconds since 1970; 0: now */
    uint32_t reserved[4]; /**< 0 */
} kzcat_stored_track;

/**
 * Adds tracks that another catalogue kept, all of them or none. They yield to what is there, as
 * those of kzcat_merge() do: a source stays with the track that has it, and a track with the same
 * codes gains the sources, and the tags whose names it lacks. So it may be repeated.
 *
 * @param tracks  @p count of them.
 * @param[out] out_added  Room for @p count records, in the same order; may be null.
 * @return As kzcat_add() does.
 */
KZ_API kzcat_status kzcat_import(kzcat_catalogue* catalogue, const kzcat_stored_track* tracks,
                                 uint64_t count, kzcat_added* out_added) KZ_NOEXCEPT;

/**
 * Gives a track one source more, or renews what is known of one.
 *
 * @return 0; KZCAT_ERROR_NOT_FOUND when there is no such track; and as kzcat_add() does.
 */
KZ_API kzcat_status kzcat_add_source(kzcat_catalogue* catalogue, int64_t track,
                                     const kzcat_source* source) KZ_NOEXCEPT;

/**
 * Removes a track with all its sources.
 *
 * @return 0; KZCAT_ERROR_NOT_FOUND when there is no such track; and as kzcat_add() does.
 */
KZ_API kzcat_status kzcat_remove_track(kzcat_catalogue* catalogue, int64_t track) KZ_NOEXCEPT;

/**
 * Removes a source, and its track when it was the last one.
 *
 * @return 0; KZCAT_ERROR_NOT_FOUND when there is no such source; and as kzcat_add() does.
 */
KZ_API kzcat_status kzcat_remove_source(kzcat_catalogue* catalogue, const char* uri) KZ_NOEXCEPT;

/* ---- Looking through the tracks -------------------------------------------------------------- */

/** What is known of a track. */
typedef struct kzcat_track_facts {
    int64_t track;    /**< its id */
    uint64_t samples; /**< of the recording, at sample_rate */
    uint64_t code_count;
    int64_t added;        /**< seconds since 1970 */
    uint32_t sample_rate; /**< 11025 */
    uint32_t tag_count;
    uint32_t source_count;
    uint32_t answers_documents; /**< 1 or 0 */
    uint32_t reserved[8];       /**< 0 */
} kzcat_track_facts;

/**
 * Reads the first track whose id is above @p after: begin with 0 and go on with each track's id.
 *
 * @param[out] out_track  Freed by the caller with kzcat_track_free(); null on failure.
 * @return 0; KZCAT_ERROR_NOT_FOUND when there are no more; KZCAT_ERROR_INVALID_ARGUMENT,
 *         KZCAT_ERROR_DAMAGED, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_get_next_track(kzcat_catalogue* catalogue, int64_t after,
                                         kzcat_track** out_track) KZ_NOEXCEPT;

/**
 * Reads the track of an id.
 *
 * @return As kzcat_get_next_track().
 */
KZ_API kzcat_status kzcat_get_track(kzcat_catalogue* catalogue, int64_t track,
                                    kzcat_track** out_track) KZ_NOEXCEPT;

/**
 * Reads the track that has a source.
 *
 * @return As kzcat_get_next_track(); KZCAT_ERROR_NOT_FOUND when no track has it.
 */
KZ_API kzcat_status kzcat_find_source(kzcat_catalogue* catalogue, const char* uri,
                                      kzcat_track** out_track) KZ_NOEXCEPT;

/**
 * Reads the track that has a source with these bytes.
 *
 * @param hash  KZCAT_HASH_SIZE bytes: the SHA-256 of a file.
 * @return As kzcat_get_next_track(); KZCAT_ERROR_NOT_FOUND when no track has one.
 */
KZ_API kzcat_status kzcat_find_hash(kzcat_catalogue* catalogue, const uint8_t* hash,
                                    kzcat_track** out_track) KZ_NOEXCEPT;

/**
 * Reports what is known of a track.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT when a pointer is null.
 */
KZ_API kzcat_status kzcat_track_get_facts(const kzcat_track* track,
                                          kzcat_track_facts* out_facts) KZ_NOEXCEPT;

/**
 * Reports a tag, by its place in the order in which they were added.
 *
 * @param[out] out_tag  Its texts stay until the track is freed.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_NOT_FOUND when there is none at this place.
 */
KZ_API kzcat_status kzcat_track_get_tag(const kzcat_track* track, uint32_t place,
                                        kzcat_tag* out_tag) KZ_NOEXCEPT;

/**
 * Reports a source, by its place in the order in which they were added.
 *
 * @param[out] out_source  Its text and hash stay until the track is freed.
 * @return As kzcat_track_get_tag().
 */
KZ_API kzcat_status kzcat_track_get_source(const kzcat_track* track, uint32_t place,
                                           kzcat_source* out_source) KZ_NOEXCEPT;

/**
 * Frees a track's record and sets the caller's pointer to null. The catalogue keeps the track.
 *
 * @return 0, also when *track_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p track_ref is null.
 */
KZ_API kzcat_status kzcat_track_free(kzcat_track** track_ref) KZ_NOEXCEPT;

/**
 * Reads the trail of a track from the catalogue.
 *
 * @param[out] out_trail  Freed by the caller with kzcat_trail_free(); null on failure.
 * @return As kzcat_get_next_track().
 */
KZ_API kzcat_status kzcat_get_trail(kzcat_catalogue* catalogue, int64_t track,
                                    kzcat_trail** out_trail) KZ_NOEXCEPT;

/* ---- Queries --------------------------------------------------------------------------------- */

/**
 * Creates a query from samples, to be fed and finished. About 14 s of sound are a good length; 6 s
 * do where the sound is clean, and longer clips are sounder. Memory grows by about 25 KB for a
 * second of sound.
 *
 * @param format  Of the samples; read only during the call.
 * @param[out] out_query  Freed by the caller with kzcat_query_free(); null on failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_FORMAT or KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_query_create(const kzcat_format* format,
                                       kzcat_query** out_query) KZ_NOEXCEPT;

/**
 * Feeds what follows, any number of bytes, cut anywhere.
 *
 * @return As kzcat_builder_feed(); KZCAT_ERROR_ORDER for a query that was not made from samples.
 */
KZ_API kzcat_status kzcat_query_feed(kzcat_query* query, const void* bytes,
                                     uint64_t byte_count) KZ_NOEXCEPT;

/**
 * Ends the sound. From then on the query never changes: it may be looked up any number of times, in
 * any catalogue, by several threads at once.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ORDER when it was finished before;
 *         KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_query_finish(kzcat_query* query) KZ_NOEXCEPT;

/**
 * Makes a query, finished, from a trail. A trail holds less than sound does: clips that are noisy,
 * or played at another speed, are found less often.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT or KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_query_create_from_trail(const kzcat_trail* trail,
                                                  kzcat_query** out_query) KZ_NOEXCEPT;

/**
 * Makes a query, finished, from the query document that libkzsdk makes. Only tracks whose trails
 * were made with kzcat_builder_settings.documents can answer it, and what 30 numbers can say is
 * little: see kzcat_match.weak.
 *
 * @param text  The XML document, @p byte_count bytes of any content.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_NOT_READABLE; KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_query_create_from_document(const char* text, uint64_t byte_count,
                                                     kzcat_query** out_query) KZ_NOEXCEPT;

/**
 * The same from the 30 values of a document, as kz_stream_get_values() has them.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, also when @p count is not 30; KZCAT_ERROR_NOT_READABLE
 *         for values that no sound has; KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_query_create_from_values(const int16_t* values, uint32_t count,
                                                   kzcat_query** out_query) KZ_NOEXCEPT;

/**
 * Frees a query, finished or not, and sets the caller's pointer to null.
 *
 * @return 0, also when *query_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p query_ref is null.
 */
KZ_API kzcat_status kzcat_query_free(kzcat_query** query_ref) KZ_NOEXCEPT;

/* ---- Recognising ----------------------------------------------------------------------------- */

/** What was concluded about a clip. */
enum {
    KZCAT_VERDICT_MATCH = 1,    /**< at least one track reached its threshold */
    KZCAT_VERDICT_NO_MATCH = 2, /**< none did, nor came near */
    KZCAT_VERDICT_NOT_SURE = 3, /**< the best one came near; kzcat_result_get_candidate() has it */
    KZCAT_VERDICT_TOO_QUIET = 4 /**< too quiet or too short to say anything */
};

/** What a clip was recognised by. */
enum {
    KZCAT_BY_TRAIL = 1,   /**< codes: sound, or a trail */
    KZCAT_BY_DOCUMENT = 2 /**< the 30 values of a document */
};

/**
 * The words for a verdict: "match", "no match", "not sure" or "too quiet".
 *
 * @return A constant of the library, never null; empty for a number that is no verdict.
 */
KZ_API const char* kzcat_verdict_text(uint32_t verdict) KZ_NOEXCEPT;

/** How a clip is looked up; filled by kzcat_initialize_match_options(). */
typedef struct kzcat_match_options {
    uint32_t speeds;     /**< 1 (at first): also look for the clip at other speeds, tempi and
                                pitches, up to 6 % either way; 0: only as it is, which is faster for
                                clips that are not found */
    uint32_t candidates; /**< best tracks to report whatever their score, 2 at first, up to 1000 */
    uint32_t passages;   /**< 1: the clip may hold several tracks one after the other; 0 at first */
    uint32_t reserved[13]; /**< 0 */
} kzcat_match_options;

/**
 * Fills options with what is usual.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT when @p options is null.
 */
KZ_API kzcat_status kzcat_initialize_match_options(kzcat_match_options* options) KZ_NOEXCEPT;

/** What was concluded about a clip, as a whole. */
typedef struct kzcat_summary {
    uint32_t verdict; /**< one of KZCAT_VERDICT_... */
    uint32_t by;      /**< one of KZCAT_BY_... */
    uint64_t
        match_count; /**< tracks that reached their threshold; 0 unless the verdict is a match */
    uint64_t candidate_count; /**< best tracks whatever their score */
    double runner_up;         /**< score of the second best track; 0 when there is none */
    double clip_seconds;      /**< of the clip; 0 for a document, which does not say */
    uint32_t left_out;        /**< tracks that were not looked through because what is stored of
                                   them is damaged: kzcat_verify() says which; 0 at best */
    uint32_t shards;          /**< servers that have tracks of the catalogue; 1 for a file */
    uint32_t shards_answered; /**< how many of them the answer is from; fewer than all only when
                                   the catalogue was opened with `partial` */
    uint32_t reserved[3];     /**< 0 */
} kzcat_summary;

/** A track in which a clip was found. */
typedef struct kzcat_match {
    int64_t track;      /**< its id */
    const char* source; /**< the path as it was added first; empty when the track has gone since */
    const char* title;  /**< null when there is none */
    const char* artist; /**< null when there is none */
    double score;       /**< how sure, higher is surer: of a trail, in deviations of chance; of a
                                document, minus its distance, so 0 at best */
    double threshold;   /**< that this score had to reach; it grows with the catalogue */
    double offset;      /**< seconds of the track at which the clip begins; negative when the clip
                                began before the track */
    double speed;       /**< pitch and tempo changed alike, as by a record player: 1.05 is 5 %
                                faster; 1 when they did not */
    double tempo;       /**< the clip runs this much faster, whatever its pitch */
    double pitch;       /**< the clip's frequencies are this many times the track's */
    double clip_begin;  /**< seconds of the clip where what was found begins */
    double clip_end;    /**< and ends */
    uint32_t by;        /**< one of KZCAT_BY_... */
    uint32_t weak;      /**< 1 when a document's 30 numbers agree but not closely: take it as a
                                hint; always 0 for trails */
    uint32_t reserved[6]; /**< 0 */
} kzcat_match;

/**
 * Looks a query up. Several threads may do so at once with one catalogue. The first call opens the
 * index, or builds it in memory when there is none, which takes about 0.1 ms for a track. Tracks
 * that are damaged are left out and counted in the summary, as long as there are others.
 *
 * @param query    Finished.
 * @param options  Null for what is usual; read only during the call.
 * @param[out] out_result  Freed by the caller with kzcat_result_free(); null on failure.
 * @return 0, also when nothing was found: the summary has the verdict;
 *         KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ORDER for a query that is not finished;
 *         KZCAT_ERROR_OTHER_PROFILE, KZCAT_ERROR_DAMAGED, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_recognise(kzcat_catalogue* catalogue, const kzcat_query* query,
                                    const kzcat_match_options* options,
                                    kzcat_result** out_result) KZ_NOEXCEPT;

/**
 * Reports what was concluded.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT when a pointer is null.
 */
KZ_API kzcat_status kzcat_result_get_summary(const kzcat_result* result,
                                             kzcat_summary* out_summary) KZ_NOEXCEPT;

/**
 * Reports a track that reached its threshold, by its place: 0 is the best.
 *
 * @param[out] out_match  Its texts stay until the result is freed.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_NOT_FOUND when there is none at this place.
 */
KZ_API kzcat_status kzcat_result_get_match(const kzcat_result* result, uint64_t place,
                                           kzcat_match* out_match) KZ_NOEXCEPT;

/**
 * Reports one of the best tracks whatever its score, by its place: 0 is the best.
 *
 * @return As kzcat_result_get_match().
 */
KZ_API kzcat_status kzcat_result_get_candidate(const kzcat_result* result, uint64_t place,
                                               kzcat_match* out_match) KZ_NOEXCEPT;

/**
 * Frees a result and sets the caller's pointer to null.
 *
 * @return 0, also when *result_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p result_ref is
 *         null.
 */
KZ_API kzcat_status kzcat_result_free(kzcat_result** result_ref) KZ_NOEXCEPT;

/* ---- Monitoring a stream --------------------------------------------------------------------- */

/** What an entry of a timeline is about. */
enum {
    KZCAT_HEARD_TRACK = 1,  /**< a track of the catalogue */
    KZCAT_HEARD_GAP = 2,    /**< sound that was not recognised */
    KZCAT_HEARD_SILENCE = 3 /**< silence, or sound that was missing */
};

/** What an event says about an entry of the timeline. */
enum {
    KZCAT_STAGE_BEGINS = 1,  /**< it has begun */
    KZCAT_STAGE_GOES_ON = 2, /**< it still goes on */
    KZCAT_STAGE_ENDS = 3     /**< it has ended; nothing more is reported about it */
};

/** How a stream is followed; filled by kzcat_initialize_monitor_options(). */
typedef struct kzcat_monitor_options {
    double silence_level;  /**< what is below this is silence: decibels, -120 to 0, of a sine at
                                full scale; -60 at first */
    double least_silence;  /**< seconds, 0.5 to 3600: shorter silences are not reported;
                                2 at first */
    double least_gap;      /**< seconds, 0 to 3600: shorter gaps are not reported; 2 at first */
    double report_every;   /**< seconds between events that an entry goes on, 0 to 1e9; 0
                                (at first): none */
    uint32_t speeds;       /**< 1 (at first): tracks may be played at other speeds, tempi and
                                pitches, up to 6 % either way; 0: only as they are, which is faster
                                where nothing is recognised */
    uint32_t reserved[11]; /**< 0 */
} kzcat_monitor_options;

/**
 * Fills options with what is usual.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT when @p options is null.
 */
KZ_API kzcat_status kzcat_initialize_monitor_options(kzcat_monitor_options* options) KZ_NOEXCEPT;

/** Something that was noticed about a stream. All times are seconds of the stream. */
typedef struct kzcat_event {
    uint32_t stage;     /**< one of KZCAT_STAGE_... */
    uint32_t heard;     /**< one of KZCAT_HEARD_... */
    double begin;       /**< when the entry began */
    double end;         /**< when it ended, or up to when it is known to go on */
    double known;       /**< how much of the stream had been fed when this was noticed */
    int64_t track;      /**< its id; this and all that follows is 0 or null unless a track is
                             heard */
    const char* source; /**< the path as it was added first; empty when the track has gone since */
    const char* title;  /**< null when there is none */
    const char* artist; /**< null when there is none */
    double score;       /**< how sure, when it was recognised: as in kzcat_match */
    double threshold;   /**< that this score had to reach */
    double place_begin; /**< seconds of the track that are heard at @c begin */
    double place_end;   /**< and at @c end */
    double speed;       /**< as in kzcat_match */
    double tempo;       /**< as in kzcat_match */
    double pitch;       /**< as in kzcat_match */
    uint64_t repeat;    /**< how often this monitor had heard the track before this entry */
    uint32_t reserved[8]; /**< 0 */
} kzcat_event;

/**
 * Creates a monitor: a running stream in, a timeline of what ran from when to when out.
 *
 *     kzcat_monitor_create(&format, NULL, &monitor);
 *     while (bytes are at hand) {
 *         kzcat_monitor_feed(monitor, catalogue, bytes, byte_count);
 *         while (kzcat_monitor_next_event(monitor, &event) == KZCAT_OK) {
 *             ...
 *         }
 *     }
 *     kzcat_monitor_finish(monitor, catalogue);          and the last events
 *
 * A track is reported 5 to 24 s after it has begun, the sooner the clearer it is; that it has ended
 * up to 24 s later, at once when it has run to its end or another one has begun; gaps and silences
 * 24 s after they have begun. The times in the events are exact to about a second all the same. A
 * track goes on when it was not heard for up to 18 s and then is where it would be. One that is
 * faded in begins before the last one has ended.
 *
 * Every stretch of the stream is in one entry, but for gaps that are too short to report and for
 * the overlap of tracks. The same bytes have the same events, however they are cut, as long as the
 * catalogue does not change.
 *
 * Memory: about 2 MB, and some bytes for each track that was heard, however long the stream is.
 *
 * @param format   Of the samples; read only during the call.
 * @param options  Null for what is usual; read only during the call.
 * @param[out] out_monitor  Freed by the caller with kzcat_monitor_free(); null on failure.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_FORMAT or KZCAT_ERROR_MEMORY.
 */
KZ_API kzcat_status kzcat_monitor_create(const kzcat_format* format,
                                         const kzcat_monitor_options* options,
                                         kzcat_monitor** out_monitor) KZ_NOEXCEPT;

/**
 * Feeds what follows, any number of bytes, cut anywhere, and looks it up: every 4.6 s of sound that
 * takes as long as a kzcat_recognise(), or much less while a known track goes on. Tracks that are
 * added to the catalogue meanwhile are found from then on.
 *
 * @param catalogue   In which tracks are looked up; it may be another handle each time, of the same
 *                    catalogue.
 * @param bytes       At any address; read only during the call. May be null when there are 0.
 * @param byte_count  Of @p bytes.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_ORDER after kzcat_monitor_finish();
 *         KZCAT_ERROR_BUSY, KZCAT_ERROR_DAMAGED, KZCAT_ERROR_OTHER_PROFILE or KZCAT_ERROR_FAILED
 *         when the catalogue could not be read: all bytes were taken, and the stream is looked up
 *         again with the next call; KZCAT_ERROR_MEMORY: sound may then be lost, so every later feed
 *         and finish fails too.
 */
KZ_API kzcat_status kzcat_monitor_feed(kzcat_monitor* monitor, kzcat_catalogue* catalogue,
                                       const void* bytes, uint64_t byte_count) KZ_NOEXCEPT;

/**
 * Changes the format of what is fed from now on, as when a station switches from stereo to mono.
 * The timeline goes on. Bytes of an unfinished frame are left out.
 *
 * @return As kzcat_monitor_feed(); KZCAT_ERROR_FORMAT, and then the format is as before.
 */
KZ_API kzcat_status kzcat_monitor_set_format(kzcat_monitor* monitor, kzcat_catalogue* catalogue,
                                             const kzcat_format* format) KZ_NOEXCEPT;

/**
 * Leaves out a part of the stream that was lost, so that times stay right. It is taken for silence.
 *
 * @param seconds  0 to 86400; call again for more.
 * @return As kzcat_monitor_feed().
 */
KZ_API kzcat_status kzcat_monitor_skip(kzcat_monitor* monitor, kzcat_catalogue* catalogue,
                                       double seconds) KZ_NOEXCEPT;

/**
 * Ends the stream, and with it what is going on. Its events stay until they are taken.
 *
 * @return As kzcat_monitor_feed(). When the catalogue could not be read it may be called again.
 */
KZ_API kzcat_status kzcat_monitor_finish(kzcat_monitor* monitor,
                                         kzcat_catalogue* catalogue) KZ_NOEXCEPT;

/**
 * Takes the oldest event that was not taken yet. Entries begin in the order of time.
 *
 * @param[out] out_event  Its texts stay until the next call with this monitor.
 * @return 0; KZCAT_ERROR_NOT_FOUND when there is none now; KZCAT_ERROR_INVALID_ARGUMENT.
 */
KZ_API kzcat_status kzcat_monitor_next_event(kzcat_monitor* monitor,
                                             kzcat_event* out_event) KZ_NOEXCEPT;

/**
 * Frees a monitor, finished or not, and sets the caller's pointer to null.
 *
 * @return 0, also when *monitor_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p monitor_ref is
 *         null.
 */
KZ_API kzcat_status kzcat_monitor_free(kzcat_monitor** monitor_ref) KZ_NOEXCEPT;

/* ---- Jobs ------------------------------------------------------------------------------------ */

/**
 * Files that are to become tracks, in a table that any number of workers on any number of machines
 * take them from: each becomes a track once, whichever worker ends without warning. The table lies
 * in the database of a catalogue on a PostgreSQL server. Opaque; one thread at a time, and one job
 * at a time: a worker has as many handles as it works on files at once.
 */
typedef struct kzcat_jobs kzcat_jobs;

/** A job that a worker has. */
typedef struct kzcat_job {
    int64_t job;      /**< its id, above 0 */
    const char* uri;  /**< of the file, as it was added; the handle's own, and valid until the next
                          call with the handle */
    uint32_t attempt; /**< 1 for the first one */
    uint32_t reserved[5]; /**< 0 */
} kzcat_job;

/** How many jobs there are. */
typedef struct kzcat_job_counts {
    uint64_t waiting; /**< for a worker */
    uint64_t running;
    uint64_t lost; /**< of those running: their workers have gone, and the next ones take them */
    uint64_t done;
    uint64_t failed;      /**< for good; see kzcat_jobs_retry() */
    uint64_t done_lately; /**< within the last minute */
    uint32_t reserved[8]; /**< 0 */
} kzcat_job_counts;

/** A job that has failed for good. Texts are the handle's own, and valid until the next call with
    the handle. */
typedef struct kzcat_failed_job {
    int64_t job;
    const char* uri;
    const char* error;  /**< why the last attempt failed */
    const char* worker; /**< of the last attempt */
    uint32_t attempts;
    uint32_t reserved[5]; /**< 0 */
} kzcat_failed_job;

/**
 * Opens the jobs of a catalogue on a PostgreSQL server.
 *
 * @param url     Of the catalogue: postgresql://HOST/DATABASE.
 * @param access  KZCAT_ACCESS_READ to look at jobs, KZCAT_ACCESS_WRITE to work on them, and
 *                KZCAT_ACCESS_CREATE to make the catalogue when there is none.
 * @param[out] out_jobs  Closed by the caller with kzcat_jobs_close(); null on failure.
 * @return As kzcat_open() does.
 */
KZ_API kzcat_status kzcat_jobs_open(const char* url, uint32_t access,
                                    kzcat_jobs** out_jobs) KZ_NOEXCEPT;

/**
 * Closes the handle and sets the caller's pointer to null. Another worker may then take a job that
 * was taken and not ended.
 *
 * @return 0, also when *jobs_ref is null; KZCAT_ERROR_INVALID_ARGUMENT when @p jobs_ref is null.
 */
KZ_API kzcat_status kzcat_jobs_close(kzcat_jobs** jobs_ref) KZ_NOEXCEPT;

/**
 * Adds files to be worked on, all of them or none. A file that was added before is passed over.
 *
 * @param uris   @p count paths, as the workers are to find them; read only during the call.
 * @param again  1: files that are done, or have failed, are to be worked on again; else 0.
 * @param[out] out_added  How many files there are to do now because of this call; may be null.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_READ_ONLY, KZCAT_ERROR_BUSY,
 *         KZCAT_ERROR_FULL, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_jobs_add(kzcat_jobs* jobs, const char* const* uris, uint64_t count,
                                   uint8_t again, uint64_t* out_added) KZ_NOEXCEPT;

/**
 * Takes the next job, in the order in which they were added; those that become free again come
 * behind the others. Nobody else gets it until it is ended with this handle, or the handle's
 * connection ends.
 *
 * @param worker    Who takes it, for people: "host:process".
 * @param attempts  Jobs that were tried so often have failed for good; 1 .. 1000.
 * @param[out] out_job    The job; cleared when there is none.
 * @param[out] out_are_left  Whether there are jobs that are not ended, this one among them; may be
 *                        null. 1 with KZCAT_ERROR_NOT_FOUND: other workers have them, and may lose
 *                        them.
 * @return 0; KZCAT_ERROR_NOT_FOUND when there is no job that can be taken now;
 *         KZCAT_ERROR_INVALID_ARGUMENT, also when the handle's last job is not ended;
 *         KZCAT_ERROR_READ_ONLY, KZCAT_ERROR_BUSY, KZCAT_ERROR_FULL, KZCAT_ERROR_MEMORY or
 *         KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_jobs_take(kzcat_jobs* jobs, const char* worker, uint32_t attempts,
                                    kzcat_job* out_job, uint8_t* out_are_left) KZ_NOEXCEPT;

/**
 * Ends the job that was taken, because its file is a track now. A track that is passed is added to
 * the catalogue of the same database, by the rules of kzcat_add(), and both are kept or neither is.
 *
 * @param track     To be added; null when nothing is.
 * @param known     Without @p track: the id of the track that the file is one of already, in
 *                  whatever catalogue; 0 for none. It is only noted.
 * @param[out] out_added  What became of @p track; cleared without one. May be null.
 * @return 0; as kzcat_add() does. After a failure nothing was kept, unless the connection was lost
 *         while the server committed: then both may have been. In either case the job is still to
 *         be ended with kzcat_jobs_fail() or kzcat_jobs_give_back(), which change nothing about a
 *         job that was kept as done.
 */
KZ_API kzcat_status kzcat_jobs_finish(kzcat_jobs* jobs, const kzcat_new_track* track, int64_t known,
                                      kzcat_added* out_added) KZ_NOEXCEPT;

/**
 * Ends the job that was taken, because it failed.
 *
 * @param reason    For people; UTF-8.
 * @param attempts  The job waits for another attempt unless it was tried so often; 1 .. 1000.
 * @param[out] out_for_good  1 when it has failed for good; may be null.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, also when no job was taken; KZCAT_ERROR_BUSY,
 *         KZCAT_ERROR_FULL, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_jobs_fail(kzcat_jobs* jobs, const char* reason, uint32_t attempts,
                                    uint8_t* out_for_good) KZ_NOEXCEPT;

/**
 * Lets others have the job that was taken, as if it had not been.
 *
 * @return As kzcat_jobs_fail() does.
 */
KZ_API kzcat_status kzcat_jobs_give_back(kzcat_jobs* jobs) KZ_NOEXCEPT;

/**
 * Counts the jobs. Takes a time that grows with their number: a second for some million.
 *
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_jobs_get_counts(kzcat_jobs* jobs,
                                          kzcat_job_counts* out_counts) KZ_NOEXCEPT;

/**
 * Gives the job with the lowest id above @p after that has failed for good.
 *
 * @param[out] out_job  Cleared on failure.
 * @return 0; KZCAT_ERROR_NOT_FOUND when there is none; KZCAT_ERROR_INVALID_ARGUMENT,
 *         KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_jobs_get_next_failed(kzcat_jobs* jobs, int64_t after,
                                               kzcat_failed_job* out_job) KZ_NOEXCEPT;

/**
 * Lets all jobs that have failed for good be tried as if they were new.
 *
 * @param[out] out_count  How many there were; may be null.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, KZCAT_ERROR_READ_ONLY, KZCAT_ERROR_BUSY,
 *         KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_jobs_retry(kzcat_jobs* jobs, uint64_t* out_count) KZ_NOEXCEPT;

/* ---- Care ------------------------------------------------------------------------------------ */

/**
 * Receives a fault that kzcat_verify() found.
 *
 * @param context  As passed with the function.
 * @param track    The track's id; 0 when no single track is concerned.
 * @param text     A sentence, valid during the call.
 */
typedef void (*kzcat_fault)(void* context, int64_t track, const char* text);

/**
 * Reads everything in a catalogue and reports what is wrong. Nothing is changed.
 *
 * @param report    Called for each fault, by the calling thread; may be null. It must not call
 *                  anything with this catalogue.
 * @param progress  May be null; the same holds for it.
 * @param context   Passed to both.
 * @param[out] out_faults  How many faults there are; may be null.
 * @return 0, also when there are faults; KZCAT_ERROR_INVALID_ARGUMENT; KZCAT_ERROR_CANCELLED;
 *         KZCAT_ERROR_BUSY, KZCAT_ERROR_MEMORY or KZCAT_ERROR_FAILED.
 */
KZ_API kzcat_status kzcat_verify(kzcat_catalogue* catalogue, kzcat_fault report,
                                 kzcat_progress progress, void* context,
                                 uint64_t* out_faults) KZ_NOEXCEPT;

/** What kzcat_merge() did. */
typedef struct kzcat_merged {
    uint64_t tracks_new;     /**< tracks that were added */
    uint64_t tracks_known;   /**< tracks that were there: they have the other's sources too now */
    uint64_t tracks_damaged; /**< tracks that were left out: kzcat_verify() says which and why */
    uint32_t reserved[2];    /**< 0 */
} kzcat_merged;

/**
 * Adds all tracks of another catalogue, with their tags and sources. Tracks that are damaged are
 * left out and counted. It may be repeated: what is there already stays as it is. After a failure
 * or when it was stopped, what was merged so far is kept.
 *
 * @param catalogue  Open for writing.
 * @param other      Another handle; it is only read.
 * @param progress   May be null. It must not call anything with these catalogues.
 * @param context    Passed to it.
 * @param[out] out_merged  What was done, also on failure; may be null.
 * @return 0; KZCAT_ERROR_INVALID_ARGUMENT, also when both are the same handle;
 *         KZCAT_ERROR_CANCELLED; and as kzcat_add() does.
 */
KZ_API kzcat_status kzcat_merge(kzcat_catalogue* catalogue, kzcat_catalogue* other,
                                kzcat_progress progress, void* context,
                                kzcat_merged* out_merged) KZ_NOEXCEPT;

KZ_C_END

#endif

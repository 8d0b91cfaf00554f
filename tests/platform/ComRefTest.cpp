/*
 * Checks the reference counting of ComRef against an object that records its count and its
 * releases. Each test moves a reference in or out of a holder, often lets the holder go out of
 * scope, and then reads the counters. Together they fix who owns a reference after each operation.
 */
#include "platform/ce/comref.h"

#include <gtest/gtest.h>

namespace {

// An object that counts its references and what it was asked for.
struct Counted : IUnknown {
    // Starts at 1 for the creator's reference, which a ComRef built from the pointer takes over
    // without an AddRef. Release does not delete, because the objects live on the stack and their
    // counters are read afterwards.
    int refs = 1;
    int releases = 0;
    bool refuse = false;
    bool leaveJunk = false; // a refusal that writes into the slot anyway
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        // The junk is a valid pointer to this object, so a wrong Release through it would show in
        // the counter instead of crashing.
        if (refuse) {
            *object = leaveJunk ? this : nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        ++refs;
        return S_OK;
    }
    ULONG CE_STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG CE_STDMETHODCALLTYPE Release() override {
        ++releases;
        return static_cast<ULONG>(--refs);
    }
};

TEST(ComRefTest, ReleasesOnceWhenItGoes) {
    Counted object;
    {
        ComRef<Counted> held(&object);
        EXPECT_EQ(held.Get(), &object);
        EXPECT_TRUE(held);
    }
    EXPECT_EQ(object.releases, 1);
    EXPECT_EQ(object.refs, 0);

    ComRef<Counted> empty;
    EXPECT_FALSE(empty);
    empty.Reset(); // nothing held: nothing released
}

TEST(ComRefTest, OutReleasesWhatWasHeldAndResetEmpties) {
    Counted first, second;
    ComRef<Counted> held(&first);
    Counted** slot = held.Out();
    EXPECT_EQ(first.releases, 1) << "the old reference goes before the slot is handed out";
    EXPECT_EQ(*slot, nullptr);
    *slot = &second;
    held.Reset();
    EXPECT_EQ(second.releases, 1);
    EXPECT_FALSE(held);
    held.Reset();
    EXPECT_EQ(second.releases, 1) << "a second Reset releases nothing";
}

TEST(ComRefTest, AssignTakesItsOwnReferenceAndDropsTheOld) {
    Counted first, second;
    {
        ComRef<Counted> held;
        held.Assign(&first);
        EXPECT_EQ(first.refs, 2) << "the caller keeps its own reference";
        // Assigning the held object again adds one reference and drops one: the count goes from 2
        // to 3 and back, with one release recorded.
        held.Assign(&first); // the object already held
        EXPECT_EQ(first.refs, 2);
        EXPECT_EQ(first.releases, 1);
        held.Assign(&second);
        EXPECT_EQ(first.refs, 1);
        EXPECT_EQ(second.refs, 2);
        held.Assign(nullptr);
        EXPECT_FALSE(held);
        EXPECT_EQ(second.refs, 1);
        // This takes second from 1 to 2 again, so the end of the scope makes its second release;
        // the null assignment made the first.
        held.Assign(&second);
    }
    EXPECT_EQ(second.refs, 1) << "released when the holder goes";
    EXPECT_EQ(second.releases, 2);
}

TEST(ComRefTest, DetachHandsTheReferenceOver) {
    Counted object;
    Counted* kept = nullptr;
    {
        ComRef<Counted> held(&object);
        // After Detach the holder is empty, so its destructor has nothing to release and the
        // caller owns the reference.
        kept = held.Detach();
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(kept, &object);
    EXPECT_EQ(object.releases, 0);
}

TEST(ComRefTest, QueryFromHoldsTheAnswerOrNothing) {
    const struct {
        const char* name;
        bool refuse;
        bool leaveJunk;
    } rows[] = {{"answered", false, false},
                {"refused, slot cleared", true, false},
                {"refused, slot written", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Counted source;
        source.refuse = row.refuse;
        source.leaveJunk = row.leaveJunk;
        {
            ComRef<IUnknown> asked;
            const HRESULT hr = asked.QueryFrom(&source, IID_IUnknown);
            EXPECT_EQ(SUCCEEDED(hr), !row.refuse);
            EXPECT_EQ(asked.Get(), row.refuse ? nullptr : &source);
        }
        // Only a reference the answer gave is released.
        EXPECT_EQ(source.releases, row.refuse ? 0 : 1);
        EXPECT_EQ(source.refs, 1);
    }
}

// A failed call is not a reference: what it left in the slot is dropped
// without a Release; a successful one is kept.
TEST(ComRefTest, KeepOnSuccessDropsWhatAFailedCallLeft) {
    Counted object;
    {
        ComRef<Counted> held;
        *held.Out() = &object;
        // The result passes through unchanged, so the call can wrap another one without losing its
        // error code.
        EXPECT_EQ(held.KeepOnSuccess(E_FAIL), E_FAIL);
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(object.releases, 0);
    {
        ComRef<Counted> held;
        *held.Out() = &object;
        EXPECT_EQ(held.KeepOnSuccess(S_OK), S_OK);
        EXPECT_EQ(held.Get(), &object);
    }
    EXPECT_EQ(object.releases, 1);
}

} // namespace

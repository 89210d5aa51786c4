// The record of the physical models: found by name and by id, named in messages, and the
// properties that hold between a model's fields.
#include <gtest/gtest.h>

#include "records/physics_model.h"

namespace velmorin {
namespace {

TEST(PhysicsModel, EveryModelIsFoundByItsNameAndItsId) {
    for (const PhysicsModel& m : kPhysicsModels) {
        ASSERT_NE(findPhysicsModel(m.name), nullptr) << m.name;
        EXPECT_EQ(findPhysicsModel(m.name), &m);
        EXPECT_EQ(&physicsModel(m.id), &m);
    }
    for (const char* unknown : {"", "exact", "Textbook", "textbook ", "--physics=textbook"})
        EXPECT_EQ(findPhysicsModel(unknown), nullptr) << unknown;
}

TEST(PhysicsModel, NamesForMessages) {
    EXPECT_EQ(physicsModelNames("'", "'"), "'faithful' or 'textbook'");
    EXPECT_EQ(physicsModelNames("--physics=", ""), "--physics=faithful or --physics=textbook");
}

TEST(PhysicsModel, FieldsAgree) {
    for (const PhysicsModel& m : kPhysicsModels) {
        // The default engine computes the model; only the closed engine may be refused.
        EXPECT_NE(m.defaultEngine, Engine::automatic) << m.name;
        if (m.defaultEngine == Engine::closed) {
            EXPECT_TRUE(m.closedEngine) << m.name;
        }
        // Tables sized by the run hold every level: none above a table limit.
        EXPECT_NE(m.tablesSizedByRun, m.proxiesAboveTableLimit) << m.name;
        // The closed form is the exact moments, from levels without a table limit.
        if (m.closedEngine) {
            EXPECT_TRUE(m.projectMoments && m.tablesSizedByRun) << m.name;
        }
        EXPECT_GE(m.largestJ, 50.0f) << m.name;
    }
    // The established model writes its files as they always were: no line of its own.
    const PhysicsModel& faithful = physicsModel(Physics::faithful);
    EXPECT_TRUE(faithful.consoleLine.empty() && faithful.resultsLine.empty() && faithful.checkLine.empty());
    EXPECT_EQ(&physicsModel(RunParams{}), &faithful);
}

}  // namespace
}  // namespace velmorin
